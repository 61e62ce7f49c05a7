/*
 * Sends message content to the open chat at once and to the store through one queue per uuid.
 * write() replaces the content that waits and starts pump() if none runs. pump() stores until
 * nothing waits, drops the queue and emits drained, on which writeAndWait() wakes.
 */
#include "chat/media/media_message_writer.h"

#include "chat/media/media_content.h"
#include "foundation/detached_task.h"
#include "messaging/chat_logic.h"
#include "messaging/im_message_action.h"

#include <QCoro/QCoroSignal>
#include <QDebug>

MediaMessageWriter &MediaMessageWriter::instance()
{
    static MediaMessageWriter w;
    return w;
}

void MediaMessageWriter::write(const QString &uuid, const QVariantMap &content)
{
    if (uuid.isEmpty())
        return;
    const QString json = MediaContent::encode(content);
    ChatLogic::updateMessageByUUID(uuid, { { QStringLiteral("data"), json } });
    auto &self = instance();
    Queue &q = self.m_queues[uuid];
    q.next = json;
    q.hasNext = true;
    if (!q.running) {
        q.running = true;
        // running is set first because pump() runs at once up to its first suspension; it may
        // already have removed the entry, so q is not used after this call.
        detached(self.pump(uuid), "media", "message content write");
    }
}

QCoro::Task<> MediaMessageWriter::writeAndWait(QString uuid, QVariantMap content)
{
    write(uuid, content);
    auto &self = instance();
    // drained fires for every uuid, so each wake-up checks this one again.
    while (isBusy(uuid)) {
        const QString done = co_await qCoro(&self, &MediaMessageWriter::drained);
        Q_UNUSED(done);
    }
}

bool MediaMessageWriter::isBusy(const QString &uuid)
{
    auto it = instance().m_queues.constFind(uuid);
    return it != instance().m_queues.cend() && it->running;
}

QCoro::Task<> MediaMessageWriter::pump(QString uuid)
{
    for (;;) {
        // Looked up anew each turn, since a write during the co_await can rehash the table.
        auto it = m_queues.find(uuid);
        if (it == m_queues.end() || !it->hasNext)
            break;
        const QString json = it->next;
        it->hasNext = false;
        try {
            QVariantMap fields;
            fields.insert(QStringLiteral("content"), json);
            co_await ImMessageAction::updateMessageData(uuid, fields);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[media] storing the content of" << uuid
                                 << "failed:" << e.what();
        }
    }
    // Removed before the signal, so that waiters find isBusy() false.
    m_queues.remove(uuid);
    emit drained(uuid);
}
