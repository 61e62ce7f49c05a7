// Awaiting one emission of a signal, with a time limit. QCoro's own signal awaiter with a timeout
// connects through a queued call; an emission queued just before the time runs out then reaches
// the awaiter after it is gone. This one is connected directly and resumes once, whichever comes
// first: the signal, the end of the time, or the sender's destruction (as the time's end).
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace SignalWait {

namespace detail {
struct State {
    std::coroutine_handle<> waiting;
    bool finished = false;
    bool fired = false;
    QMetaObject::Connection signal;
    QMetaObject::Connection destroyed;
    QTimer timer;

    static void finish(const std::shared_ptr<State> &state, bool fired)
    {
        if (state->finished)
            return;
        state->finished = true;
        state->fired = fired;
        QObject::disconnect(state->signal);
        QObject::disconnect(state->destroyed);
        state->timer.stop();
        state->waiting.resume();
    }
};
} // namespace detail

// True when `sender` emitted `signal` within `timeout`; false when the time ran out or the sender
// went first.
template<typename T, typename Signal>
QCoro::Task<bool> emitted(T *sender, Signal signal, std::chrono::milliseconds timeout)
{
    if (!sender)
        co_return false;
    struct Awaiter {
        std::shared_ptr<detail::State> state;
        T *sender;
        Signal signal;
        std::chrono::milliseconds timeout;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting)
        {
            state->waiting = waiting;
            const std::weak_ptr<detail::State> weak = state;
            auto finishWith = [weak](bool fired) {
                if (const auto s = weak.lock())
                    detail::State::finish(s, fired);
            };
            state->signal = QObject::connect(
                sender, signal, &state->timer, [finishWith] { finishWith(true); },
                Qt::DirectConnection);
            state->destroyed = QObject::connect(
                sender, &QObject::destroyed, &state->timer, [finishWith] { finishWith(false); },
                Qt::DirectConnection);
            QObject::connect(&state->timer, &QTimer::timeout, &state->timer,
                [finishWith] { finishWith(false); });
            state->timer.setSingleShot(true);
            state->timer.start(timeout);
        }
        bool await_resume() const noexcept { return state->fired; }
    };
    co_return co_await Awaiter { std::make_shared<detail::State>(), sender, signal, timeout };
}

} // namespace SignalWait
