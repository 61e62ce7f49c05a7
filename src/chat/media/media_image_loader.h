// Loads the pictures of image and video messages off the UI thread: local files decoded on a
// worker straight to the size a row shows, remote ones fetched through a disk cache and decoded
// once into a small memory cache, and every scaled pixmap made on a worker and kept in
// QPixmapCache. Rows that wait for a picture are told when it arrives.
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
    // The picture scaled to `size` device pixels, or null until a worker has made it; starts the
    // load or the scaling when none runs. Never decodes or scales on the calling thread.
    QPixmap pixmap(const QString &source, QSize size);
    // Starts a load unless one ran or runs.
    void request(const QString &source);
    // Tells the host's row when the source's picture or its progress changes.
    void watch(const QString &source, BubbleHost *host, const QString &uuid);

    // Forgets what is known of a source whose file was (re)written: its size, picture, failure.
    void forget(const QString &source);

    QNetworkAccessManager *network() const { return m_nam; }
    // Whether a load or a scaling is still running.
    bool isBusy() const { return !m_loading.isEmpty() || !m_scaling.isEmpty(); }
    void clearForTest();

signals:
    void finished(const QString &source, bool ok);

private:
    MediaImageLoader();
    void done(const QString &source, const QImage &image);
    void onReply(QNetworkReply *reply, const QString &source);
    void scaled(
        const QString &source, const QString &key, QPair<int, int> generation, const QImage &image);
    QNetworkAccessManager *m_nam;
    QCache<QString, QImage> m_images;
    QHash<QString, QSize> m_sizes;
    QHash<QString, QPair<qint64, qint64>> m_progress;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
    // Local sources a worker decoded at least once.
    QSet<QString> m_decoded;
    // The pixmap keys a worker is making, and their sources.
    QHash<QString, QString> m_scaling;
    // Raised when a source is forgotten: what a worker made of its old file is dropped.
    QHash<QString, int> m_generation;
    int m_epoch = 0; // raised by clearForTest, for every source
    QHash<QString, QSet<QString>> m_pixmapKeys;
    // The last pixmap too large for QPixmapCache (a picture shown full screen).
    QPair<QString, QPixmap> m_large;
    RowWatchers m_watchers;
};
