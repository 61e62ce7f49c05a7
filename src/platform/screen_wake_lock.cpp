/*
 * Tracks what the caller wants apart from what the desktop has granted. Over D-Bus the inhibit is
 * requested without blocking: while one request is in flight no second is sent, and its answer
 * either stores the cookie or, if the caller released meanwhile, hands it back. Windows answers at
 * once and keeps this state per thread, so acquire and release must run on the same thread there.
 * A refusal is logged once and leaves the lock wanted but not granted, so a later acquire asks
 * again.
 */
#include "platform/screen_wake_lock.h"

#if defined(CORVALIN_HAS_DBUS) && !defined(Q_OS_WIN)
#define CORVALIN_WAKE_OVER_DBUS 1
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace {

#if defined(CORVALIN_WAKE_OVER_DBUS)
constexpr int kReplyTimeoutMs = 5000;

QDBusMessage screenSaverCall(const char *method)
{
    return QDBusMessage::createMethodCall(QLatin1String(ScreenWakeLock::busService),
        QLatin1String(ScreenWakeLock::busPath), QLatin1String(ScreenWakeLock::busService),
        QLatin1String(method));
}
#endif

} // namespace

ScreenWakeLock::ScreenWakeLock(QString application, QObject *parent)
#if defined(CORVALIN_HAS_DBUS)
    : ScreenWakeLock(std::move(application), QDBusConnection::sessionBus(), parent) {}
#else
    : QObject(parent)
    , m_application(std::move(application))
{
}
#endif

#if defined(CORVALIN_HAS_DBUS)
    ScreenWakeLock::ScreenWakeLock(QString application, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_application(std::move(application))
    , m_bus(bus)
{
}
#endif

ScreenWakeLock::~ScreenWakeLock()
{
    release();
}

void ScreenWakeLock::warnOnce(const QString &why)
{
    if (m_warned)
        return;
    m_warned = true;
    qInfo("[wake] the screen may blank during calls: %s", qPrintable(why));
}

void ScreenWakeLock::acquire(const QString &reason)
{
    m_wanted = true;
    // Releasing and acquiring again during one pending request sends nothing new: the answer finds
    // m_wanted true and keeps its cookie.
    if (m_granted || m_pending)
        return;
#if defined(Q_OS_WIN)
    Q_UNUSED(reason);
    m_granted
        = SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED) != 0;
    if (!m_granted)
        warnOnce(QStringLiteral("the system refused the display request"));
#elif defined(CORVALIN_WAKE_OVER_DBUS)
    if (!m_bus.isConnected()) {
        warnOnce(QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage call = screenSaverCall("Inhibit");
    call << m_application << reason;
    m_pending = true;
    // The watcher is a child of the lock, so destroying the lock ends the wait and the lambda
    // cannot run on a dead object.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kReplyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        m_pending = false;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            warnOnce(reply.error().name());
        } else if (m_wanted) {
            m_cookie = reply.value();
            m_granted = true;
        } else {
            // Released while the desktop was answering: give the cookie straight back.
            QDBusMessage lift = screenSaverCall("UnInhibit");
            lift << reply.value();
            m_bus.send(lift);
        }
        emit answered();
    });
#else
    Q_UNUSED(reason);
    warnOnce(QStringLiteral("no inhibit interface on this system"));
#endif
}

void ScreenWakeLock::release()
{
    m_wanted = false;
    if (m_granted)
        lift();
}

void ScreenWakeLock::lift()
{
    m_granted = false;
#if defined(Q_OS_WIN)
    // ES_CONTINUOUS alone clears the display and system requirements that acquire set.
    SetThreadExecutionState(ES_CONTINUOUS);
#elif defined(CORVALIN_WAKE_OVER_DBUS)
    if (!m_cookie)
        return;
    QDBusMessage call = screenSaverCall("UnInhibit");
    call << *m_cookie;
    // A cookie lifts one inhibit, so it is forgotten as soon as it is put into the call.
    m_cookie.reset();
    m_bus.send(call);
#endif
}
