// The local delete of one message of the messaging engine: the row (remembered as deleted), its
// copies in the open chats, a file of the client's own, and the chat's summary. Made once with
// the engine, with the store and the conversations; a recall ends here.
#pragma once

#include "messaging/conversations.h"
#include "messaging/messaging_store.h"

#include <QCoro/QCoroTask>
#include <QString>

class MessageRemoval {
public:
    struct Options {
        bool deleteChatMessage = true; // also from the open chats
        QString filePath; // a local file of the message, deleted when it is the client's own
        bool isQueryChatList = true;
    };

    MessageRemoval(MessagingStore &store, Conversations &conversations);
    MessageRemoval(const MessageRemoval &) = delete;
    MessageRemoval &operator=(const MessageRemoval &) = delete;

    // Deletes one message locally and recomputes its chat's summary; without options, from the
    // open chats too, no file, and a chat-list refresh.
    QCoro::Task<> deleteMessage(QString uuid, Options options);
    QCoro::Task<> deleteMessage(QString uuid);

    // Removes a file inside the client's own folders; true when it was removed.
    static bool removeOwnFile(const QString &file);
    // A path of the service, never a local file.
    static bool isRemote(const QString &path);

private:
    MessagingStore &m_store;
    Conversations &m_conversations;
};
