/*
 * Passes URLs and files to the desktop through one process-wide launcher: instance returns the
 * installed replacement, or else a DesktopLauncher made on first use. Opening goes through Qt's
 * desktop services, while revealing a file asks the platform's file manager and falls back to
 * opening its folder.
 */
#include "platform/system_launcher.h"

#include "platform/replaceable.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#if defined(CORVALIN_HAS_DBUS)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace {

bool openFolderOf(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

class DesktopLauncher final : public SystemLauncher {
public:
    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }

    bool openFile(const QString &path) override
    {
        // A missing file is answered here, before any application is asked to start.
        if (!QFileInfo::exists(path))
            return false;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }

    bool revealFile(const QString &path) override
    {
        // The file manager is another process with its own working directory, so a relative path
        // would mean nothing to it.
        const QString absolute = QFileInfo(path).absoluteFilePath();
#if defined(Q_OS_WIN)
        return QProcess::startDetached(QStringLiteral("explorer.exe"),
            { QStringLiteral("/select,"), QDir::toNativeSeparators(absolute) });
#elif defined(CORVALIN_HAS_DBUS)
        // The file manager selects the file itself; without one on the bus, open the folder.
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return openFolderOf(absolute);
        QDBusMessage call
            = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                QStringLiteral("/org/freedesktop/FileManager1"),
                QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList { QUrl::fromLocalFile(absolute).toString() } << QString();
        // The watcher has no parent and deletes itself in the handler, so the launcher need not
        // stay alive for the answer, which takes at most 3000 ms.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            [absolute](QDBusPendingCallWatcher *w) {
                // An error also covers a bus on which no file manager answers.
                if (w->isError())
                    openFolderOf(absolute);
                w->deleteLater();
            });
        // True means the request was sent; a refusal comes later and opens the folder instead.
        return true;
#else
        return openFolderOf(absolute);
#endif
    }
};

} // namespace

SystemLauncher &SystemLauncher::instance()
{
    static DesktopLauncher desktop;
    return Replaceable<SystemLauncher>::orDefault(desktop);
}

void SystemLauncher::install(SystemLauncher *launcher)
{
    Replaceable<SystemLauncher>::install(launcher);
}
