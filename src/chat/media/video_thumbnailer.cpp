/*
 * Produces one thumbnail per video source and remembers the outcome for the session. request()
 * marks the source as running and starts run(), which downloads a remote video if it is not
 * cached, has the media backend probe a frame, and saves it as a JPEG. Each way out of run()
 * records its result in the maps first, then releases the watching rows and emits finished.
 */
#include "chat/media/video_thumbnailer.h"

#include "chat/media/media_backend.h"
#include "chat/media/media_content.h"
#include "chat/media/media_image_loader.h"
#include "foundation/detached_task.h"
#include "foundation/request.h"
#include "foundation/units.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <QCoro/QCoroSignal>

namespace {
// Relays the plugin's callback to a signal a coroutine can wait on.
class ProbeWaiter : public QObject {
    Q_OBJECT
public:
    VideoFrameProbe result;
signals:
    void done();
};
} // namespace

int VideoThumbnailer::thumbnailSide()
{
    return int(r(600));
}

QString VideoThumbnailer::localCopyOf(const QString &source)
{
    if (!MediaContent::isRemote(source))
        return {};
    // Named like a voice file: a hash of the address with its extension.
    return MediaContent::cacheDir() + QStringLiteral("/videos/")
        + QFileInfo(MediaContent::voiceCachePath(source)).fileName();
}

VideoThumbnailer &VideoThumbnailer::instance()
{
    // Created on first use and never deleted, so no destructor runs at program exit.
    static auto *t = new VideoThumbnailer();
    return *t;
}

VideoThumbnailer::State VideoThumbnailer::state(const QString &source) const
{
    return m_states.value(source, State::none);
}

QString VideoThumbnailer::path(const QString &source) const
{
    return m_paths.value(source);
}

qint64 VideoThumbnailer::durationMs(const QString &source) const
{
    return m_durations.value(source);
}

void VideoThumbnailer::request(const QString &source)
{
    // An entry in any state blocks a new attempt, including done and failed ones.
    if (source.isEmpty() || m_states.contains(source))
        return;
    // Must precede run(), which can fail before its first wait; set afterwards, running would
    // overwrite failed.
    m_states.insert(source, State::running);
    detached(run(source), "media", "video thumbnail");
}

void VideoThumbnailer::watch(const QString &source, BubbleHost *host, const QString &uuid)
{
    m_watchers.add(source, host, uuid);
}

void VideoThumbnailer::fail(const QString &source, const QString &why)
{
    qWarning().noquote() << "[media] no thumbnail for" << source << ":" << why;
    // Stored before anyone is told, so a row or listener that asks state() in response already
    // sees the failure.
    m_states.insert(source, State::failed);
    m_watchers.finish(source);
    emit finished(source, QString(), 0);
}

QCoro::Task<> VideoThumbnailer::run(QString source)
{
    QString local = source;
    if (MediaContent::isRemote(source)) {
        // Fetched once into the cache; the player and later thumbnails reuse the file.
        local = localCopyOf(source);
        if (!QFileInfo(local).isFile()) {
            try {
                const HttpResponse response = co_await Request::download(source, local);
                // Thrown to share the cleanup below with network errors; a 404 is reported as
                // "status 404".
                if (response.status < 200 || response.status >= 300)
                    throw std::runtime_error("status " + std::to_string(response.status));
            } catch (const std::exception &e) {
                // A partial or error file left here would pass the isFile() check next time and be
                // taken for the cached video.
                QFile::remove(local);
                fail(source, QString::fromUtf8(e.what()));
                co_return;
            }
        }
    }
    if (!QFileInfo(local).isFile()) {
        fail(source, QStringLiteral("no such file"));
        co_return;
    }
    MediaBackendFactory *factory = MediaBackend::factory();
    if (!factory) {
        fail(source, QStringLiteral("no video support"));
        co_return;
    }
    auto *waiter = new ProbeWaiter;
    const int side = thumbnailSide();
    factory->probeVideo(
        QUrl::fromLocalFile(local), QSize(side, side), [waiter](VideoFrameProbe probe) {
            waiter->result = std::move(probe);
            // Queued, so that done is emitted from the event loop. Even if the backend calls back
            // inside probeVideo(), the co_await below is already listening and does not miss it.
            QMetaObject::invokeMethod(waiter, &ProbeWaiter::done, Qt::QueuedConnection);
        });
    co_await qCoro(waiter, &ProbeWaiter::done);
    // Copied out because the waiter is deleted next.
    const VideoFrameProbe probe = waiter->result;
    waiter->deleteLater();
    if (probe.frame.isNull()) {
        fail(source, probe.error);
        co_return;
    }
    const QString target = MediaContent::videoThumbPath(source);
    if (!probe.frame.save(target, "JPG", 75)) {
        fail(source, QStringLiteral("cannot write ") + target);
        co_return;
    }
    MediaImageLoader::instance().forget(target); // a file of that name may have failed before
    // Path and duration go in before the rows are laid out again, since their size and picture
    // depend on path().
    m_paths.insert(source, target);
    m_durations.insert(source, probe.durationMs);
    m_states.insert(source, State::done);
    m_watchers.finish(source);
    emit finished(source, target, probe.durationMs);
}

void VideoThumbnailer::clearForTest()
{
    m_states.clear();
    m_paths.clear();
    m_durations.clear();
    m_watchers.clear();
}

#include "video_thumbnailer.moc"
