/*
 * Decodes pictures with a bound on their size and sets up the cached network requests that bring
 * them.
 */
#include "foundation/picture_fetch.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>

QImage PictureFetch::decode(QImageReader &reader, int maxSide)
{
    // The size read next is the one before turning; a quarter turn swaps the sides but keeps the
    // longer one, so the bound still fits.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Only shrinks, and does so as part of the read: with a limit of 1000, 4000x3000 becomes
    // 1000x750, while 800x600 stays as it is.
    if (size.isValid() && qMax(size.width(), size.height()) > maxSide)
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage img = reader.read();
    return img.isNull() ? img : img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage PictureFetch::decodeBytes(const QByteArray &bytes, int maxSide)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decode(reader, maxSide);
}

QNetworkDiskCache *PictureFetch::useDiskCache(
    QNetworkAccessManager *nam, const QString &dir, qint64 bytes)
{
    auto *cache = new QNetworkDiskCache(nam);
    cache->setCacheDirectory(dir);
    cache->setMaximumCacheSize(bytes);
    nam->setCache(cache);
    return cache;
}

QNetworkRequest PictureFetch::cachedGet(const QUrl &url)
{
    QNetworkRequest req { url };
    // A cached copy is used even when it is stale.
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    req.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return req;
}

bool PictureFetch::isOk(const QNetworkReply &reply)
{
    // A reply without an HTTP status, such as one for a local file, gives 0 here.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply.error() == QNetworkReply::NoError && (status == 0 || status == 200);
}
