// Loads avatar pictures from http and https addresses, through a disk cache in the app's cache
// directory and a small memory cache of decoded images. One load per address at a time.
#pragma once

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

class AvatarImageLoader : public QObject {
    Q_OBJECT
public:
    // Larger answers are dropped: an avatar is never that big.
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
    // Decoded pictures are kept at most this many pixels on their longer side.
    static constexpr int kMaxSide = 512;
    static constexpr qint64 kDiskCacheBytes = 64 * 1024 * 1024;
    // A failed address is tried again only after this long.
    static inline int retryAfterMs = 60 * 1000;

    static AvatarImageLoader &instance();

    // Only http and https addresses are ever fetched.
    static bool isLoadable(const QString &url);

    enum class State { none, loading, loaded, failed };
    State state(const QString &url) const;
    // The decoded picture, or a null image while it is not loaded.
    QImage image(const QString &url) const;
    // Starts a load unless the picture is loaded, loading, or failed recently.
    void request(const QString &url);
    // request(), and `onLoaded` in `context` when `url` has loaded. The wait ends with the first
    // answer for `url`, loaded or failed; the caller may end it sooner by disconnecting it.
    QMetaObject::Connection requestThen(
        const QString &url, QObject *context, std::function<void()> onLoaded);

    QNetworkAccessManager *network() const { return m_nam; }
    // Test hook: forgets every picture and failure held in memory.
    void clearMemory();

signals:
    void finished(const QString &url, bool ok);

private:
    AvatarImageLoader();
    void onReply(QNetworkReply *reply, const QString &url);
    void fail(const QString &url);

    QNetworkAccessManager *m_nam;
    QCache<QString, QImage> m_images;
    QSet<QString> m_loading;
    QHash<QString, QDateTime> m_failed;
};
