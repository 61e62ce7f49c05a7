#include "chat/media/media_image_loader.h"

#include "chat/media/media_content.h"
#include "chat/message_list/bubble_content.h"
#include "foundation/my_http_overrides.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPixmapCache>
#include <QStandardPaths>
#include <QtConcurrent>

namespace {

QImage decodeFrom(QImageReader &reader)
{
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qMax(size.width(), size.height()) > MediaImageLoader::kMaxSide)
        reader.setScaledSize(size.scaled(
            MediaImageLoader::kMaxSide, MediaImageLoader::kMaxSide, Qt::KeepAspectRatio));
    QImage img = reader.read();
    return img.isNull() ? img : img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage decodeFile(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return decodeFrom(reader);
}

QImage decodeBytes(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decodeFrom(reader);
}

QString pixmapKey(const QString &source, QSize size)
{
    return QStringLiteral("media|%1x%2|").arg(size.width()).arg(size.height()) + source;
}

} // namespace

MediaImageLoader &MediaImageLoader::instance()
{
    static auto *loader = new MediaImageLoader();
    return *loader;
}

MediaImageLoader::MediaImageLoader()
    : m_nam(MyHttpOverrides::createHttpClient(this))
    , m_images(96 * 1024) // cost in KiB of decoded pixels
{
    auto *cache = new QNetworkDiskCache(m_nam);
    cache->setCacheDirectory(MediaContent::cacheDir() + QStringLiteral("/media_images"));
    cache->setMaximumCacheSize(256 * 1024 * 1024);
    m_nam->setCache(cache);
}

MediaImageLoader::State MediaImageLoader::state(const QString &source) const
{
    if (m_images.contains(source))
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
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        size.transpose();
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
    if (size.isEmpty())
        return {};
    const QString key = pixmapKey(source, size);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    const QImage *img = m_images.object(source);
    if (!img) {
        request(source);
        return {};
    }
    pm = QPixmap::fromImage(
        img->scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    QPixmapCache::insert(key, pm);
    m_pixmapKeys[source].insert(key);
    return pm;
}

void MediaImageLoader::request(const QString &source)
{
    if (source.isEmpty() || m_images.contains(source) || m_loading.contains(source)
        || m_failed.contains(source))
        return;
    m_loading.insert(source);
    if (MediaContent::isRemote(source)) {
        QNetworkRequest req { QUrl(source) };
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        req.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = m_nam->get(req);
        connect(reply, &QNetworkReply::downloadProgress, this,
            [this, source](qint64 received, qint64 total) {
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
    watcher->setFuture(QtConcurrent::run(decodeFile, source));
}

void MediaImageLoader::onReply(QNetworkReply *reply, const QString &source)
{
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || (status != 0 && status != 200)) {
        done(source, {});
        return;
    }
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, source] {
        done(source, watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(decodeBytes, reply->readAll()));
}

void MediaImageLoader::done(const QString &source, const QImage &image)
{
    m_loading.remove(source);
    if (image.isNull()) {
        m_failed.insert(source);
    } else {
        m_images.insert(source, new QImage(image), int(image.sizeInBytes() / 1024) + 1);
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
    m_watchers.clear();
    m_pixmapKeys.clear();
    QPixmapCache::clear();
}
