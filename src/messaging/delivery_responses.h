// The delivery responses of the messaging engine: what the service answers about an own message
// (sent, read, failed, recalled, arrived) and a chat read elsewhere, moving the stored states.
// Made once with the engine, with the store, the conversations, both roads and the local delete
// a recall ends in.
#pragma once

#include "messaging/conversations.h"
#include "messaging/incoming_pipeline.h"
#include "messaging/message_removal.h"
#include "messaging/messaging_store.h"
#include "messaging/outgoing_queue.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

class DeliveryResponses {
public:
    DeliveryResponses(MessagingStore &store, Conversations &conversations,
        IncomingPipeline &incoming, OutgoingQueue &outgoing, MessageRemoval &removal);
    DeliveryResponses(const DeliveryResponses &) = delete;
    DeliveryResponses &operator=(const DeliveryResponses &) = delete;

    QCoro::Task<> doResponse(QVariantMap response);
    QCoro::Task<> sendReceived(QString uuid, QString type);
    QCoro::Task<> applyConversationRead(QVariantMap response);
    static std::optional<int> responseStatus(const QString &kind, int current);

private:
    MessagingStore &m_store;
    Conversations &m_conversations;
    IncomingPipeline &m_incoming;
    OutgoingQueue &m_outgoing;
    MessageRemoval &m_removal;
};
