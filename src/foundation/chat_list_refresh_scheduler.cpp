/*
 * Merges requests into single runs of one action, using a flag for the wanted run and two
 * single-shot timers. A request arms the run timer, whose timeout starts the action or, during
 * interaction, waits again. The release timer ends an interaction and lets a waiting run go at
 * once.
 */
#include "foundation/chat_list_refresh_scheduler.h"

#include <QDebug>
#include <QPointer>
#include <exception>

ChatListRefreshScheduler::ChatListRefreshScheduler(
    Action action, std::chrono::milliseconds defaultDelay, QObject *parent)
    : QObject(parent)
    , m_action(std::move(action))
    , m_defaultDelay(defaultDelay)
{
    m_runTimer.setSingleShot(true);
    m_releaseTimer.setSingleShot(true);
    connect(&m_runTimer, &QTimer::timeout, this, &ChatListRefreshScheduler::fire);
    connect(&m_releaseTimer, &QTimer::timeout, this, &ChatListRefreshScheduler::release);
}

void ChatListRefreshScheduler::request(std::optional<std::chrono::milliseconds> delay)
{
    if (m_disposed)
        return;
    m_requested = true;
    // During a run only the flag is set, so a delay passed then is dropped and run() re-arms with
    // the default one.
    if (!m_runTimer.isActive() && !m_running)
        arm(delay.value_or(m_defaultDelay));
}

void ChatListRefreshScheduler::arm(std::chrono::milliseconds delay)
{
    m_runTimer.start(delay);
}

void ChatListRefreshScheduler::fire()
{
    if (m_disposed || !m_requested)
        return;
    if (m_interacting) {
        arm(interactionRetry);
        return;
    }
    run();
}

QCoro::Task<> ChatListRefreshScheduler::run()
{
    QPointer<ChatListRefreshScheduler> self(this);
    // Cleared before the action starts; clearing it afterwards would lose requests made during the
    // run.
    m_requested = false;
    m_running = true;
    // The scheduler may go while the action waits; the action's closure must outlive it, so the
    // run goes through a copy held by this frame.
    const Action action = m_action;
    try {
        co_await action();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[messaging] scheduled refresh failed:" << e.what();
    } catch (...) {
        qWarning().noquote() << "[messaging] scheduled refresh failed";
    }
    // After the await the scheduler may be destroyed, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    m_running = false;
    if (m_requested && !m_disposed)
        arm(m_defaultDelay);
}

void ChatListRefreshScheduler::setInteracting(bool interacting)
{
    if (m_disposed)
        return;
    m_releaseTimer.stop();
    if (interacting) {
        m_interacting = true;
        // Each new notice restarts the hold; without a closing one, the interaction still ends
        // when it runs out.
        m_releaseTimer.start(interactionHold);
    } else {
        m_releaseTimer.start(interactionRetry);
    }
}

void ChatListRefreshScheduler::release()
{
    m_interacting = false;
    if (m_requested && !m_running && !m_disposed) {
        // Replaces whatever delay is left, so the run starts on the next pass of the event loop.
        m_runTimer.stop();
        arm(std::chrono::milliseconds(0));
    }
}

void ChatListRefreshScheduler::dispose()
{
    m_disposed = true;
    m_runTimer.stop();
    m_releaseTimer.stop();
}
