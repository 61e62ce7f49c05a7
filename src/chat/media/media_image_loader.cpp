/*
 * Loads, decodes and scales chat pictures in the background and keeps sizes, failures and progress
 * by source. pixmap answers at once: with a cached copy, or with null, starting the work if
 * needed. A local file is decoded and scaled in one job that ends in scaled; a remote one is
 * fetched, decoded into m_images by done, and scaled when the row asks again. Both ends tell the
 * watchers and emit finished. A failure stays until forget or clearForTest drops it.
 */
#include "chat/media/media_image_loader.h"

#include "chat/media/media_content.h"
#include "chat/message_list/bubble_content.h"
#include "foundation/global.h"
#include "foundation/my_http_overrides.h"
#include "foundation/picture_fetch.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPixmapCache>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

// Pictures decode on workers of their own: a page of photos takes seconds of work, and in the
// shared pool it would queue ahead of what the user waits for (a chat's history page is
// decrypted there).
QThreadPool &picturePool()
{
    static QThreadPool pool;
    static const bool set = [] {
        // At least one worker: half of 8 threads gives 4, half of 1 would give 0.
        pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount() / 2));
        pool.setObjectName(QStringLiteral("pictures"));
        return true;
    }();
    Q_UNUSED(set);
    return pool;
}

QImage decodeFile(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return PictureFetch::decode(reader, MediaImageLoader::kMaxSide);
}

QImage decodeBytes(const QByteArray &bytes)
{
    return PictureFetch::decodeBytes(bytes, MediaImageLoader::kMaxSide);
}

// Sets the reader to follow the file's orientation; the size the picture shows at (a turned
// picture's sides swapped).
QSize orientedSize(QImageReader &reader)
{
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // The reader reports the size as stored, before any turn: 4000x3000 with a quarter turn shows
    // as 3000x4000. The flag is also set for a 270 degree turn.
    QSize size = reader.size();
    if (size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

// A picture that covers `size` (the row crops what stands out), from the smallest decode
// that still covers it.
QImage decodeFileCovering(const QString &path, QSize size)
{
    QImageReader reader(path);
    const QSize natural = orientedSize(reader);
    if (natural.isValid()) {
        // A 4000x2000 picture for a 200x200 row gets the target 400x200, the smallest size with
        // its proportions that covers the row. Only a smaller target goes to the reader, so
        // enlarging is left to the scaling below.
        QSize target = natural.scaled(size, Qt::KeepAspectRatioByExpanding);
        if (target.width() < natural.width()) {
            // The reader scales before its transformation is applied.
            if (reader.transformation() & QImageIOHandler::TransformationRotate90)
                target.transpose();
            reader.setScaledSize(target);
        }
    }
    QImage img = reader.read();
    if (img.isNull())
        return img;
    // Matters for what the reader did not scale: enlargements, and pictures whose size the header
    // did not tell.
    if (img.size() != size)
        img = img.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage scaledCovering(const QImage &image, QSize size)
{
    return image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QString pixmapKey(const QString &source, QSize size)
{
    // The source comes last and is appended after arg: forget matches a key by its ending, and a
    // "%20" in an address is not taken for a placeholder.
    return QStringLiteral("media|%1x%2|").arg(size.width()).arg(size.height()) + source;
}

} // namespace

MediaImageLoader &MediaImageLoader::instance()
{
    // Never deleted, so its destructor does not run while the application is being torn down.
    static auto *loader = new MediaImageLoader();
    return *loader;
}

MediaImageLoader::MediaImageLoader()
    : m_nam(MyHttpOverrides::createHttpClient(this))
    // Cost in KiB of decoded pixels: only remote pictures stay decoded, a few at a time; rows
    // keep their own scaled copies in QPixmapCache.
    , m_images(24 * 1024)
{
    QNetworkDiskCache *cache = PictureFetch::useDiskCache(
        m_nam, MediaContent::cacheDir() + QStringLiteral("/media_images"), 256 * 1024 * 1024);
    // The copies of the chats' pictures: the message menu's folder entry and Save find them here.
    Global::setImageCache(cache);
}

MediaImageLoader::State MediaImageLoader::state(const QString &source) const
{
    // m_decoded covers local files, which pixmap scales without putting them into m_images. A
    // remote picture evicted from m_images no longer counts as loaded.
    if (m_images.contains(source) || m_decoded.contains(source))
        return State::loaded;
    if (m_loading.contains(source))
        return State::loading;
    if (m_failed.contains(source))
        return State::failed;
    return State::none;
}

QSize MediaImageLoader::knownSize(const QString &source)
{
    auto it = m_sizes.constFind(source);
    if (it != m_sizes.cend())
        return *it;
    if (source.isEmpty() || MediaContent::isRemote(source))
        return {};
    // A header read only: the size is needed to lay the row out before any decode.
    QImageReader reader(source);
    const QSize size = orientedSize(reader);
    // An invalid size is stored too, so a missing file is looked at once and then counts as
    // failed.
    m_sizes.insert(source, size);
    if (!size.isValid())
        m_failed.insert(source);
    return size;
}

QPair<qint64, qint64> MediaImageLoader::progress(const QString &source) const
{
    return m_progress.value(source);
}

QPixmap MediaImageLoader::pixmap(const QString &source, QSize size)
{
    if (size.isEmpty() || source.isEmpty())
        return {};
    const QString key = pixmapKey(source, size);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    // Holds the last pixmap that QPixmapCache refused; without it the row would start the same
    // scaling again on its next paint.
    if (m_large.first == key)
        return m_large.second;
    if (m_scaling.contains(key) || m_failed.contains(source))
        return {};
    const QImage *img = m_images.object(source);
    if (!img && MediaContent::isRemote(source)) {
        // A remote picture takes two rounds: this fetch fills m_images, and a later call finds it
        // there and starts the scaling.
        request(source);
        return {};
    }
    m_scaling.insert(key, source);
    // Taken now and compared in scaled: a job started before forget or clearForTest must not bring
    // back the old picture.
    const QPair<int, int> generation { m_epoch, m_generation.value(source) };
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(
        watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, source, key, generation] {
            scaled(source, key, generation, watcher->result());
            watcher->deleteLater();
        });
    // The decoded picture is shared with the worker, which only reads it.
    watcher->setFuture(img ? QtConcurrent::run(&picturePool(), scaledCovering, *img, size)
                           : QtConcurrent::run(&picturePool(), decodeFileCovering, source, size));
    return {};
}

void MediaImageLoader::scaled(
    const QString &source, const QString &key, QPair<int, int> generation, const QImage &image)
{
    // Must return before touching m_scaling: the stale job's entry is already dropped, and the
    // same key may belong to a newer job.
    if (generation != QPair<int, int>(m_epoch, m_generation.value(source)))
        return;
    m_scaling.remove(key);
    if (image.isNull()) {
        m_failed.insert(source);
    } else {
        const QPixmap pm = QPixmap::fromImage(image);
        // Keys are recorded per source because a picture may be cached in several sizes and forget
        // must remove them all.
        if (QPixmapCache::insert(key, pm))
            m_pixmapKeys[source].insert(key);
        else
            m_large = { key, pm };
        if (!MediaContent::isRemote(source))
            m_decoded.insert(source);
    }
    m_watchers.finish(source);
    emit finished(source, !image.isNull());
}

void MediaImageLoader::request(const QString &source)
{
    if (source.isEmpty() || m_images.contains(source) || m_loading.contains(source)
        || m_failed.contains(source))
        return;
    m_loading.insert(source);
    if (MediaContent::isRemote(source)) {
        QNetworkReply *reply = m_nam->get(PictureFetch::cachedGet(QUrl(source)));
        connect(reply, &QNetworkReply::downloadProgress, this,
            [this, source](qint64 received, qint64 total) {
                // An unknown length is reported as -1 and becomes 0, which ImageContent::paint
                // draws without a fraction.
                m_progress.insert(source, { received, qMax<qint64>(0, total) });
                m_watchers.update(source);
            });
        connect(reply, &QNetworkReply::finished, this,
            [this, reply, source] { onReply(reply, source); });
        return;
    }
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, source] {
        done(source, watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(&picturePool(), decodeFile, source));
}

void MediaImageLoader::onReply(QNetworkReply *reply, const QString &source)
{
    // Only schedules the deletion, so the reply can still be read below.
    reply->deleteLater();
    if (!PictureFetch::isOk(*reply)) {
        done(source, {});
        return;
    }
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, source] {
        done(source, watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(&picturePool(), decodeBytes, reply->readAll()));
}

void MediaImageLoader::done(const QString &source, const QImage &image)
{
    m_loading.remove(source);
    if (image.isNull()) {
        m_failed.insert(source);
    } else {
        // The cache owns the copy. The cost is in KiB: 1000x500 pixels of 4 bytes are 2,000,000
        // bytes, so 1953 + 1; the 1 keeps tiny pictures from costing nothing.
        m_images.insert(source, new QImage(image), int(image.sizeInBytes() / 1024) + 1);
        // This is where a remote picture gets the size that knownSize reports; a valid size
        // already there stays.
        if (!m_sizes.value(source).isValid())
            m_sizes.insert(source, image.size());
    }
    m_watchers.finish(source);
    emit finished(source, !image.isNull());
}

void MediaImageLoader::watch(const QString &source, BubbleHost *host, const QString &uuid)
{
    m_watchers.add(source, host, uuid);
}

void MediaImageLoader::forget(const QString &source)
{
    m_images.remove(source);
    m_sizes.remove(source);
    m_failed.remove(source);
    m_progress.remove(source);
    m_decoded.remove(source);
    ++m_generation[source];
    m_scaling.removeIf([&](const auto &job) { return job.value() == source; });
    if (m_large.first.endsWith(source))
        m_large = {};
    for (const QString &key : m_pixmapKeys.take(source))
        QPixmapCache::remove(key);
}

void MediaImageLoader::clearForTest()
{
    m_images.clear();
    m_sizes.clear();
    m_progress.clear();
    m_loading.clear();
    m_failed.clear();
    m_decoded.clear();
    m_scaling.clear();
    // One step makes every running scaling job stale, without touching the counters in
    // m_generation.
    ++m_epoch;
    m_large = {};
    m_watchers.clear();
    m_pixmapKeys.clear();
    QPixmapCache::clear();
}
