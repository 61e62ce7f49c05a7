/*
 * Fetches pictures and keeps the decoded results in memory by address. request() starts a cached
 * download, onReply() checks the answer and hands its bytes to a worker thread for decoding, and
 * the result lands in m_images or, through fail(), in m_failed. An address stays in m_loading from
 * the request until the decoding ends, which blocks a second load meanwhile. The finished() signal
 * is sent after these tables are updated, so a receiver that calls state() sees the outcome.
 */
#include "shell/components/avatar_image_loader.h"

#include "foundation/my_http_overrides.h"
#include "foundation/picture_fetch.h"

#include <QDir>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent>
#include <memory>

namespace {
QImage decode(const QByteArray &bytes)
{
    return PictureFetch::decodeBytes(bytes, AvatarImageLoader::kMaxSide);
}
} // namespace

AvatarImageLoader &AvatarImageLoader::instance()
{
    static auto *loader = new AvatarImageLoader();
    return *loader;
}

AvatarImageLoader::AvatarImageLoader()
    : m_nam(MyHttpOverrides::createHttpClient(this))
    , m_images(32 * 1024) // cost in KiB of decoded pixels
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/corvalin-cache");
    PictureFetch::useDiskCache(m_nam, dir + QStringLiteral("/images"), kDiskCacheBytes);
}

bool AvatarImageLoader::isLoadable(const QString &url)
{
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty())
        return false;
    const QString scheme = u.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A picture pushed out of the memory cache reads as none again and can be requested anew.
AvatarImageLoader::State AvatarImageLoader::state(const QString &url) const
{
    if (m_images.contains(url))
        return State::loaded;
    if (m_loading.contains(url))
        return State::loading;
    if (m_failed.contains(url))
        return State::failed;
    return State::none;
}

QImage AvatarImageLoader::image(const QString &url) const
{
    const QImage *img = m_images.object(url);
    return img ? *img : QImage();
}

// Loads under way are not stopped; their results still arrive and are stored.
void AvatarImageLoader::clearMemory()
{
    m_images.clear();
    m_failed.clear();
}

// Waits for a later finished() signal. request() sends none for a picture already in memory, so
// check state() or image() first.
QMetaObject::Connection AvatarImageLoader::requestThen(
    const QString &url, QObject *context, std::function<void()> onLoaded)
{
    // Shared with the lambda so that it can end its own connection.
    auto wait = std::make_shared<QMetaObject::Connection>();
    *wait = connect(this, &AvatarImageLoader::finished, context,
        [wait, url, onLoaded = std::move(onLoaded)](const QString &answered, bool ok) {
            if (answered != url)
                return;
            QObject::disconnect(*wait);
            if (ok)
                onLoaded();
        });
    request(url);
    return *wait;
}

void AvatarImageLoader::request(const QString &url)
{
    if (!isLoadable(url) || m_images.contains(url) || m_loading.contains(url))
        return;
    auto failed = m_failed.constFind(url);
    // With the default delay, an address that failed at 12:00:00 is skipped until 12:01:00.
    if (failed != m_failed.cend()
        && failed->msecsTo(QDateTime::currentDateTimeUtc()) < retryAfterMs)
        return;
    m_failed.remove(url);
    m_loading.insert(url);

    QNetworkRequest req = PictureFetch::cachedGet(QUrl(url));
    req.setMaximumRedirectsAllowed(5);
    QNetworkReply *reply = m_nam->get(req);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // The total is -1 when the server gives no length, so the received count is checked too.
        // abort() still leads to finished, and so to onReply().
        if (received > kMaxBytes || total > kMaxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] { onReply(reply, url); });
}

void AvatarImageLoader::fail(const QString &url)
{
    m_loading.remove(url);
    m_failed.insert(url, QDateTime::currentDateTimeUtc());
    emit finished(url, false);
}

void AvatarImageLoader::onReply(QNetworkReply *reply, const QString &url)
{
    reply->deleteLater();
    if (!PictureFetch::isOk(*reply)) {
        fail(url);
        return;
    }
    const QByteArray bytes = reply->readAll();
    if (bytes.isEmpty() || bytes.size() > kMaxBytes) {
        fail(url);
        return;
    }
    // Decoding stays off the UI thread.
    auto *watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture(), so a quick decode cannot finish unnoticed.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, url] {
        watcher->deleteLater();
        const QImage img = watcher->result();
        if (img.isNull()) {
            fail(url);
            return;
        }
        m_loading.remove(url);
        // A 512 by 512 picture at 4 bytes per pixel costs 1024, so 32 of them fill the cache. The
        // minimum of 1 makes tiny pictures count.
        const int cost = qMax<qsizetype>(1, img.sizeInBytes() / 1024);
        m_images.insert(url, new QImage(img), cost);
        emit finished(url, true);
    });
    watcher->setFuture(QtConcurrent::run(decode, bytes));
}
