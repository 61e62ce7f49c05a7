/*
 * Turns a callback answer into an awaited value: an installed reader is asked first, else the
 * plugin's probe, and one timer serves both as the time-out and as the wake-up when the answer
 * comes. A missing file, no probe, a time-out and an unreadable video each raise a RequestError
 * with its own text.
 */
#include "chat/files/video_duration.h"

#include "foundation/plugin_loading.h"
#include "foundation/request.h"
#include "foundation/video_probe_plugin.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <qcorotimer.h>

#include <memory>

namespace {

VideoProbeFactory *loadProbe()
{
    // Loaded once per process; a null result is kept too and not tried again.
    static VideoProbeFactory *probe = PluginLoading::load<VideoProbeFactory>(
        QStringLiteral("corvalin_video_probe"), "[file_send] no video probe:");
    return probe;
}

VideoDuration::Reader &reader()
{
    static VideoDuration::Reader r;
    return r;
}

} // namespace

void VideoDuration::setReader(Reader r)
{
    reader() = std::move(r);
}

QCoro::Task<qint64> VideoDuration::read(QString path)
{
    if (!QFileInfo(path).isFile())
        throw RequestError(QStringLiteral("Video not found"));
    // Two levels keep two cases apart: an empty outer value means no answer yet, an empty inner
    // one means the answer was that the file cannot be read.
    auto answer = std::make_shared<std::optional<std::optional<qint64>>>();
    QObject context; // the probe ends with this wait
    auto *timer = new QTimer(&context);
    timer->setSingleShot(true);
    auto done = [answer, t = QPointer<QTimer>(timer)](std::optional<qint64> ms) {
        if (*answer)
            return;
        *answer = ms;
        // Restarting the timer at 0 ends the wait below early.
        if (t)
            t->start(0);
    };
    if (reader())
        reader()(path, &context, done);
    else if (VideoProbeFactory *probe = loadProbe())
        probe->durationMs(path, &context, done);
    else
        throw RequestError(QStringLiteral("No video player"));
    if (!*answer) {
        timer->start(timeoutMs);
        co_await *timer;
    }
    if (!*answer)
        throw RequestError(QStringLiteral("Reading the video's duration timed out"));
    if (!**answer)
        throw RequestError(QStringLiteral("Video not readable"));
    co_return ***answer;
}
