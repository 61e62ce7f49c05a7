/*
 * Appends time-stamped entries to a log file and runs the start-up steps under a guard that turns
 * an exception into an entry, a critical message and a false result. The entries go to one shared
 * path, worked out at first use unless it was set before.
 */
#include "foundation/startup_log.h"

#include "platform/process_info.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>

namespace {
QString &logPath()
{
    static QString path;
    return path;
}
} // namespace

QString StartupLog::logFile()
{
    QString &path = logPath();
    if (path.isEmpty()) {
        const QString dir = QFileInfo(ProcessInfo::executablePath()).absolutePath();
        path = QDir::toNativeSeparators(dir + QStringLiteral("/startup.log"));
    }
    return path;
}

void StartupLog::setLogFile(const QString &path)
{
    // An empty path brings back the default beside the executable at the next logFile call.
    logPath() = path;
}

QString StartupLog::entry(const QDateTime &localTime, int micros, const QString &message,
    const std::optional<QString> &error, const std::optional<QString> &stack)
{
    QString text = QLatin1Char('[') + localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The microseconds extend the milliseconds as three padded digits: .123 with 45 becomes
    // .123045. Zero adds nothing, leaving .123.
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    text += QStringLiteral("] ") + message;
    if (error)
        text += QStringLiteral(" | error: ") + *error;
    if (stack)
        text += QLatin1Char('\n') + *stack;
    text += QLatin1Char('\n');
    return text;
}

void StartupLog::write(const QString &message, const std::optional<QString> &error,
    const std::optional<QString> &stack)
{
    using namespace std::chrono;
    // One clock reading supplies both parts, so they cannot disagree: a count ending in 123045
    // gives milliseconds ending in 123 and 45 left over.
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::LocalTime);
    const QByteArray bytes = entry(local, int(us % 1000), message, error, stack).toUtf8();

    QFile file(logFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return; // read-only directory, full disk: the entry is lost, start-up goes on
    file.write(bytes);
    file.flush();
}

// The function is taken by value so that it lives in this coroutine's frame: a lambda coroutine
// may still use its captures after it suspends.
QCoro::Task<bool> StartupLog::runGuarded(std::function<QCoro::Task<>()> steps)
{
    QString reason;
    try {
        co_await steps();
        co_return true;
    } catch (const StartupError &e) {
        reason = QString::fromUtf8(e.what());
        // This error brings its own stack; the other handlers can only ask for the stack at the
        // point of the catch.
        write(QStringLiteral("main failed"), reason, e.stack());
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
        write(QStringLiteral("main failed"), reason, ProcessInfo::currentStack());
    } catch (...) {
        reason = QStringLiteral("unknown error");
        write(QStringLiteral("main failed"), reason, ProcessInfo::currentStack());
    }
    // Whoever started the client from a terminal sees why no window comes.
    qCritical().noquote() << "[startup] start-up failed:" << reason << "(details in"
                          << QDir::toNativeSeparators(logFile()) + QLatin1Char(')');
    co_return false;
}
