// Loads the pictures of image and video messages off the UI thread: local files decoded on a
// worker, remote ones fetched through a disk cache, decoded images kept in a memory cache and
// scaled pixmaps in QPixmapCache. Rows that wait for a picture are told when it arrives.
#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QSize>

#include "chat/media/row_watchers.h"

class BubbleHost;
class QNetworkAccessManager;
class QNetworkReply;

class MediaImageLoader : public QObject {
    Q_OBJECT
public:
    // Pictures are decoded at most this many pixels on their longer side.
    static constexpr int kMaxSide = 1600;

    static MediaImageLoader &instance();

    enum class State { none, loading, loaded, failed };
    State state(const QString &source) const;
    // The picture's own size: from its header for a local file (read once, no decode), from
    // the decoded picture for a remote one; invalid while unknown or unreadable.
    QSize knownSize(const QString &source);
    // Bytes received and expected of a remote load (expected 0 while unknown).
    QPair<qint64, qint64> progress(const QString &source) const;
    // The picture scaled to `size` device pixels, or null while it is not loaded; starts the
    // load when none ran.
    QPixmap pixmap(const QString &source, QSize size);
    // Starts a load unless one ran or runs.
    void request(const QString &source);
    // Tells the host's row when the source's picture or its progress changes.
    void watch(const QString &source, BubbleHost *host, const QString &uuid);

    // Forgets what is known of a source whose file was (re)written: its size, picture, failure.
    void forget(const QString &source);

    QNetworkAccessManager *network() const { return m_nam; }
    void clearForTest();

signals:
    void finished(const QString &source, bool ok);

private:
    MediaImageLoader();
    void done(const QString &source, const QImage &image);
    void onReply(QNetworkReply *reply, const QString &source);
    QNetworkAccessManager *m_nam;
    QCache<QString, QImage> m_images;
    QHash<QString, QSize> m_sizes;
    QHash<QString, QPair<qint64, qint64>> m_progress;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
    QHash<QString, QSet<QString>> m_pixmapKeys;
    RowWatchers m_watchers;
};
