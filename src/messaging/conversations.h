// The conversations as the messaging engine keeps them: their stored summaries, the copies it
// holds in memory by chat key, and the writes that move a summary (a new own message, a refresh
// from the messages left, a changed field). One is made with the engine and handed to its parts.
#pragma once

#include "messaging/messaging_store.h"
#include "messaging/model/message_record.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class Conversations {
public:
    explicit Conversations(MessagingStore &store);
    Conversations(const Conversations &) = delete;
    Conversations &operator=(const Conversations &) = delete;

    // Chat key to the summary last loaded or stored.
    QHash<QString, QVariantMap> &chatData() { return m_chatData; }

    // Completes `message` in place (uuid, user_id, group_id), stores it and updates the summary;
    // returns the stored row. `message` must outlive the call.
    QCoro::Task<QVariantMap> createMessage(
        QVariantMap &message, QVariantMap chat, MessageStatus status = MessageStatus::sending);
    // The conversation's summary (created when missing, unless told not to); `chat` gets ""
    // for a missing group_id or user_id.
    QCoro::Task<std::optional<QVariantMap>> getChat(QVariantMap &chat, bool createIfNull = true);
    QCoro::Task<QVariantMap> createChat(QVariantMap chat);
    // Stores the fields of one summary, forgets its copy and reloads the chat list.
    QCoro::Task<> updateChatData(QString chatKey, QVariantMap fields);
    // The summary recomputed from the newest message left in the chat.
    QCoro::Task<> refreshChatSummary(QVariantMap chat);
    // Asks the chat list for a reload; the default delay is
    // MessagingSettings::chatListRefreshDelayMs.
    static void scheduleChatListRefresh(int delayMs = -1);

private:
    MessagingStore &m_store;
    QHash<QString, QVariantMap> m_chatData;
};
