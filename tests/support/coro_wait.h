// Blocking waits on QCoro tasks for tests, rethrowing what the task raised.
#pragma once

#include <QEventLoop>
#include <exception>
#include <optional>
#include <type_traits>

#include <qcorotask.h>

namespace TestUtil {

// Runs the event loop until the task ends; its value, or its exception rethrown.
template<typename T> T wait(QCoro::Task<T> task)
{
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    if constexpr (std::is_void_v<T>) {
        auto runner = [&]() -> QCoro::Task<> {
            try {
                co_await task;
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
            loop.quit();
        };
        auto running = runner();
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto runner = [&]() -> QCoro::Task<> {
            try {
                result.emplace(co_await task);
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
            loop.quit();
        };
        auto running = runner();
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace TestUtil
