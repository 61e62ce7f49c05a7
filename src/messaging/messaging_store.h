// The signed-in user's store as the messaging engine sees it: the gateways of its tables, and who
// that user is. One is made with the engine and handed to each of its parts.
#pragma once

#include "messaging/model/chat_model.h"
#include "messaging/model/chat_user_model.h"
#include "messaging/model/fail_message_model.h"
#include "messaging/model/group_chat_user_model.h"
#include "messaging/model/message_model.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

class MessagingStore {
public:
    MessagingStore() = default;
    MessagingStore(const MessagingStore &) = delete;
    MessagingStore &operator=(const MessagingStore &) = delete;

    ChatModel &chats() { return m_chats; }
    MessageModel &messages() { return m_messages; }
    FailMessageModel &fails() { return m_fails; }
    ChatUserModel &users() { return m_users; }
    GroupChatUserModel &groupUsers() { return m_groupUsers; }

    // The signed-in user's id from the stored login record; "" when nobody is signed in, and
    // then no messaging work touches the database.
    static QString sessionUserId();
    // Opens the signed-in user's database and gives true; false, leaving the database alone,
    // when nobody is signed in.
    static QCoro::Task<bool> openSessionStore();

    // Updates the stored fields of one message; nothing when nobody is signed in.
    QCoro::Task<> updateMessageData(QString uuid, QVariantMap fields);

private:
    ChatModel m_chats;
    MessageModel m_messages;
    FailMessageModel m_fails;
    ChatUserModel m_users;
    GroupChatUserModel m_groupUsers;
};
