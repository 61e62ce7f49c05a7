// Writes a media message's content to the store and the open chat. The open chat gets each
// write at once; the store gets them one after the other in the order given, with writes that
// queued behind a running one folded into the newest, so a late progress write can never
// overwrite the final one.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <qcorotask.h>

class MediaMessageWriter : public QObject {
    Q_OBJECT
public:
    static MediaMessageWriter &instance();

    // Sends the content on its way; does not wait.
    static void write(const QString &uuid, const QVariantMap &content);
    // Writes, then completes when the store holds this write (or a newer one).
    static QCoro::Task<> writeAndWait(QString uuid, QVariantMap content);
    static bool isBusy(const QString &uuid);

signals:
    void drained(const QString &uuid);

private:
    QCoro::Task<> pump(QString uuid);
    struct Queue {
        bool running = false;
        bool hasNext = false;
        QString next;
    };
    QHash<QString, Queue> m_queues;
};
