// The delivery responses behind ImMessageAction: what the service answers about an own message
// (sent, read, failed, recalled, arrived) and a chat read elsewhere, moving the stored states.
#pragma once

#include "messaging/im_message_action.h"

class DeliveryResponses {
public:
    static QCoro::Task<> doResponse(QVariantMap response);
    static QCoro::Task<> sendReceived(QString uuid, QString type);
    static QCoro::Task<> applyConversationRead(QVariantMap response);
    static std::optional<int> responseStatus(const QString &kind, int current);
};
