/*
 * Copies the text of messages passing through Qt's message handler into one mutex-guarded list,
 * which tests search or empty.
 */
#include "support/log_recorder.h"

#include <QMutex>
#include <QtGlobal>

#include <utility>

namespace {

QMutex mutex;
QStringList lines;
QtMessageHandler previous = nullptr;

void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        // The inner block releases the lock before the previous handler runs, so slow output there
        // does not hold up other threads.
        QMutexLocker lock(&mutex);
        lines << text;
    }
    if (previous)
        previous(type, context, text);
}

} // namespace

namespace LogRecorder {

void install()
{
    // A second call would store record itself as the previous handler, and it would then call
    // itself.
    previous = qInstallMessageHandler(record);
}

int count(const QString &needle)
{
    QMutexLocker lock(&mutex);
    int n = 0;
    for (const QString &l : std::as_const(lines))
        n += l.contains(needle) ? 1 : 0;
    return n;
}

bool mentions(const QString &needle)
{
    return count(needle) > 0;
}

QStringList take()
{
    QMutexLocker lock(&mutex);
    return std::exchange(lines, {});
}

} // namespace LogRecorder
