// Keeps the screen from blanking while held: the desktop's screen-saver inhibit interface on the
// session bus, the thread execution state on Windows. Where neither exists it does nothing and
// says so once.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

#if defined(CORVALIN_HAS_DBUS)
#include <QDBusConnection>
#endif

class ScreenWakeLock : public QObject {
    Q_OBJECT
public:
    static constexpr const char *busService = "org.freedesktop.ScreenSaver";
    static constexpr const char *busPath = "/org/freedesktop/ScreenSaver";

    // `application` names the holder to the desktop.
    explicit ScreenWakeLock(QString application, QObject *parent = nullptr);
#if defined(CORVALIN_HAS_DBUS)
    // On a given bus instead of the session's.
    ScreenWakeLock(QString application, const QDBusConnection &bus, QObject *parent = nullptr);
#endif
    ~ScreenWakeLock() override;

    // Both may be called any number of times; the desktop sees one inhibit per holding.
    void acquire(const QString &reason);
    void release();

    // Asked for and not released.
    bool isHeld() const
    {
        return m_wanted;
    }
    // The desktop granted the inhibit and it has not been lifted yet.
    bool isGranted() const
    {
        return m_granted;
    }

signals:
    // The desktop answered an inhibit request (granted or not).
    void answered();

private:
    void warnOnce(const QString &why);
    void lift();

    QString m_application;
    bool m_wanted = false;
    bool m_granted = false;
    bool m_pending = false;
    bool m_warned = false;
#if defined(CORVALIN_HAS_DBUS)
    QDBusConnection m_bus;
    std::optional<uint> m_cookie;
#endif
};
