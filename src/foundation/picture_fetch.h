// What the picture loaders share: the decode of a picture bounded in size, and the GET of a
// remote one through the disk cache.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QNetworkRequest>

class QImageReader;
class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

namespace PictureFetch {

// The picture turned as its file says, at most `maxSide` pixels on its longer side and
// premultiplied; null when unreadable.
QImage decode(QImageReader &reader, int maxSide);
QImage decodeBytes(const QByteArray &bytes, int maxSide);
// Gives `nam` a disk cache of at most `bytes` in `dir`.
QNetworkDiskCache *useDiskCache(QNetworkAccessManager *nam, const QString &dir, qint64 bytes);
// A GET that prefers the disk cache and follows only redirects that are no less safe.
QNetworkRequest cachedGet(const QUrl &url);
// Whether the reply brought the picture: no error and, where the server said one, status 200.
bool isOk(const QNetworkReply &reply);

} // namespace PictureFetch
