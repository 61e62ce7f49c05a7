// Lets one run of an asynchronous task be in flight; callers that arrive meanwhile join it and
// share its outcome, success or failure.
#pragma once

#include <QFuture>
#include <QPromise>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroFuture>
#include <qcorotask.h>

template<typename T = void> class AsyncSingleFlight {
public:
    using TaskFn = std::function<QCoro::Task<T>()>;

    // The future of the run in flight; a new run of `task` only when none is.
    QFuture<T> run(TaskFn task)
    {
        if (m_inFlight)
            return *m_inFlight;
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        const quint64 id = ++m_lastRun;
        m_inFlight = promise->future();
        m_inFlightId = id;
        drive(this, std::move(task), promise, id, m_alive);
        return m_inFlight ? *m_inFlight : promise->future();
    }

    bool isRunning() const { return m_inFlight.has_value(); }

    ~AsyncSingleFlight() { *m_alive = false; }

private:
    static QCoro::Task<> drive(AsyncSingleFlight *self, TaskFn task,
        std::shared_ptr<QPromise<T>> promise, quint64 id, std::shared_ptr<bool> alive)
    {
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task();
                value = true;
            } else {
                value = co_await task();
            }
        } catch (...) {
            error = std::current_exception();
        }
        // Free the slot before the joiners resume, so any of them may start the next run.
        if (*alive && self->m_inFlightId == id) {
            self->m_inFlight.reset();
            self->m_inFlightId = 0;
        }
        if (error) {
            promise->setException(error);
        } else if constexpr (!std::is_void_v<T>) {
            promise->addResult(std::move(*value));
        }
        promise->finish();
    }

    std::optional<QFuture<T>> m_inFlight;
    quint64 m_inFlightId = 0;
    quint64 m_lastRun = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
