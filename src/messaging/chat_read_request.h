// The frames of read receipts: one message read, a whole chat read.
#pragma once

#include <QVariantMap>

#include <optional>

class ChatReadRequest {
public:
    // {action "chat-read", user_id, group_id, uuid: chat key + ":chat-read"}; none when the chat
    // names neither a user nor a group. An empty or "_" uuid is made from the ids.
    static std::optional<QVariantMap> build(const QVariantMap &chat);
    // {action "read", uuid: message uuid + ":read", user_id, group_id} of one message.
    static QVariantMap readReceipt(const QVariantMap &message);
};
