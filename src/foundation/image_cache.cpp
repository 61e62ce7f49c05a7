/*
 * Turns an entry of the network cache into an ordinary image file on disk and answers its path. A
 * missing cache, an empty address, an entry not held or a failed write all give an empty string.
 */
#include "foundation/image_cache.h"

#include "foundation/file_kinds.h"

#include <QAbstractNetworkCache>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace {
QPointer<QAbstractNetworkCache> &cacheHeld()
{
    static QPointer<QAbstractNetworkCache> c;
    return c;
}
} // namespace

void ImageCache::set(QAbstractNetworkCache *cache)
{
    cacheHeld() = cache;
}

QString ImageCache::findPath(const QString &url)
{
    QAbstractNetworkCache *cache = cacheHeld();
    if (!cache || url.isEmpty())
        return {};
    const QUrl u(url);
    // data() hands the device over to the caller, hence the owning pointer.
    std::unique_ptr<QIODevice> body(cache->data(u));
    if (!body)
        return {};
    // The cache keeps its own format; callers want a plain image file.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        + QStringLiteral("/image_files");
    QDir().mkpath(dir);
    // The hash of the encoded address gives each image a stable file name.
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(u.toEncoded(), QCryptographicHash::Sha1).toHex());
    const QString path = dir + QLatin1Char('/') + name + FileKinds::lowerExtension(u.path());
    if (QFileInfo::exists(path))
        return path;
    // The file appears under its final name only at commit(), so a failed write leaves no partial
    // copy for the existence check above to return.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(body->readAll()) < 0 || !out.commit())
        return {};
    return path;
}
