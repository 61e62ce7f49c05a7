// Makes the missing thumbnail of a video: a remote video is fetched into the cache first, then
// its first frame is written as the thumbnail beside its duration. One attempt per source per
// session: a failure is remembered, so a row that paints again never starts another.
#pragma once

#include "chat/media/row_watchers.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <qcorotask.h>

class VideoThumbnailer : public QObject {
    Q_OBJECT
public:
    // The thumbnail's box: 600 design units a side, in whole pixels.
    static int thumbnailSide();

    static VideoThumbnailer &instance();
    // Where a remote video is kept once fetched (the player reuses it); "" for a local one.
    static QString localCopyOf(const QString &source);

    enum class State { none, running, done, failed };
    State state(const QString &source) const;
    // The thumbnail written this session for the source; "" when none.
    QString path(const QString &source) const;
    qint64 durationMs(const QString &source) const;
    // Starts the one attempt of this session for the source (nothing when one ran or runs).
    void request(const QString &source);
    void watch(const QString &source, BubbleHost *host, const QString &uuid);
    void clearForTest();

signals:
    // `path` is "" after a failure.
    void finished(const QString &source, const QString &path, qint64 durationMs);

private:
    QCoro::Task<> run(QString source);
    void fail(const QString &source, const QString &why);

    QHash<QString, State> m_states;
    QHash<QString, QString> m_paths;
    QHash<QString, qint64> m_durations;
    RowWatchers m_watchers;
};
