// Blocking waits for tests that, unlike QCoro::waitFor, rethrow the awaited failure
// (QCoro::waitFor never returns when the awaited coroutine throws).
#pragma once

#include <QEventLoop>
#include <QFuture>
#include <exception>
#include <optional>
#include <type_traits>

#include <QCoro/QCoroFuture>
#include <qcorotask.h>

namespace TestUtil {

namespace detail {
// Runs the awaitable in a local coroutine that writes its outcome into these variables by
// reference, and spins a nested event loop until it has ended.
template<typename T, typename Awaitable> T settle(Awaitable &&awaitable)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    // The optional spares T a default constructor; void is stored as bool because there is no
    // optional of void.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto run = [&](Awaitable &&a) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::forward<Awaitable>(a);
                result = true;
            } else {
                result = co_await std::forward<Awaitable>(a);
            }
        } catch (...) {
            // Caught here so that the lines below still run after a throw; otherwise the loop
            // would not be told to quit.
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto task = run(std::forward<Awaitable>(awaitable));
    // An awaitable that is already finished completes inside run, and a quit sent before exec has
    // no effect, so exec would block.
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}
} // namespace detail

template<typename T> T settle(QCoro::Task<T> &&task)
{
    return detail::settle<T>(std::move(task));
}

template<typename T> T settle(QFuture<T> future)
{
    return detail::settle<T>(std::move(future));
}

} // namespace TestUtil
