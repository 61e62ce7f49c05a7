// A debounced runner of one asynchronous action: bursts of requests become one run, and runs
// wait while the user interacts with what the action refreshes.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

#include <qcorotask.h>

class ChatListRefreshScheduler : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<>()>;

    // Retry delay while the user interacts, and how long one interaction notice holds runs back.
    static inline std::chrono::milliseconds interactionRetry { 120 };
    static inline std::chrono::milliseconds interactionHold { 700 };

    ChatListRefreshScheduler(
        Action action, std::chrono::milliseconds defaultDelay, QObject *parent = nullptr);

    // Asks for one run. An armed timer is not moved, even by a shorter delay; a request during
    // a run leads to one more run after it.
    void request(std::optional<std::chrono::milliseconds> delay = std::nullopt);
    // Holds runs back while true, and for a short while after it turns false.
    void setInteracting(bool interacting);
    // Stops it for good.
    void dispose();

    std::chrono::milliseconds defaultDelay() const { return m_defaultDelay; }
    bool isRequested() const { return m_requested; }
    bool isRunning() const { return m_running; }
    bool isInteracting() const { return m_interacting; }
    bool isDisposed() const { return m_disposed; }
    bool isArmed() const { return m_runTimer.isActive(); }

private:
    void arm(std::chrono::milliseconds delay);
    void fire();
    QCoro::Task<> run();
    void release();

    Action m_action;
    std::chrono::milliseconds m_defaultDelay;
    QTimer m_runTimer;
    QTimer m_releaseTimer;
    bool m_requested = false;
    bool m_running = false;
    bool m_interacting = false;
    bool m_disposed = false;
};
