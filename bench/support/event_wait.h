// Runs the event loop until a task has finished, for the set-up and the timed parts of the
// benchmarks (the database and the socket answer through the event loop).
#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <optional>

namespace Bench {

template<typename T> T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    auto wrapper = [&]() -> QCoro::Task<> {
        result.emplace(co_await task);
        loop.quit();
    };
    auto running = wrapper();
    if (!result)
        loop.exec();
    return std::move(*result);
}

inline void await(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        co_await task;
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    if (!done)
        loop.exec();
}

} // namespace Bench
