// File messages of the messaging engine: the upload decision, the upload with its progress stored
// in the message, the wire copy with the remote paths, and failure to status 4. Made once with the
// engine, with the store, the conversations, the outgoing road that sends the wire copy and the
// delivery responses that mark a failure.
#pragma once

#include "messaging/conversations.h"
#include "messaging/delivery_responses.h"
#include "messaging/messaging_store.h"
#include "messaging/outgoing_queue.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QVariantMap>

class FileMessages {
public:
    FileMessages(MessagingStore &store, Conversations &conversations, OutgoingQueue &outgoing,
        DeliveryResponses &responses);
    FileMessages(const FileMessages &) = delete;
    FileMessages &operator=(const FileMessages &) = delete;

    // Stores (when new) and uploads a media message, then sends it with the remote paths.
    // Raises when it could not be sent, after marking it failed (status 4).
    QCoro::Task<> sendFileMsg(QVariantMap message, QVariantMap chat = {});
    // Stores the upload progress in the message's content when a step is passed.
    QCoro::Task<> updateUploadProgress(
        QString uuid, QVariantMap content, qint64 sent, qint64 total, bool force = false);
    // The uuids whose file send is under way.
    QSet<QString> &sendingIds() { return m_sending; }
    // The data to forward a message with: a received message's local paths outside the
    // client's own folders are replaced by the remote ones (never uploaded from this device).
    static QString forwardData(const QVariantMap &message);

private:
    MessagingStore &m_store;
    Conversations &m_conversations;
    OutgoingQueue &m_outgoing;
    DeliveryResponses &m_responses;
    QSet<QString> m_sending;
};
