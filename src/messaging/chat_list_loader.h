// The chat list of the Message tab as the messaging engine loads it: debounced loads, the
// published list, the summaries kept by chat key and the chat badge. Made once with the engine,
// with the store it reads and the conversations whose copies it replaces.
#pragma once

#include "messaging/conversations.h"
#include "messaging/messaging_store.h"

#include <QCoro/QCoroTask>

class ChatListRefreshScheduler;

class ChatListLoader {
public:
    ChatListLoader(MessagingStore &store, Conversations &conversations);
    ChatListLoader(const ChatListLoader &) = delete;
    ChatListLoader &operator=(const ChatListLoader &) = delete;

    // The scheduler (queryChatList after MessagingSettings::chatListRefreshDelayMs), made on
    // first use and dropped at logout.
    ChatListRefreshScheduler &refreshScheduler();
    // Holds loads while the Message tab's list is scrolled.
    void setInteracting(bool interacting);
    // Loads the list now (or, while a load runs, asks the scheduler for one more): publishes
    // Global::chatList only when a shown field changed, rebuilds the conversations' copies and
    // sets the "chat" badge of the Message tab. A failing load leaves all three as they were and
    // raises.
    QCoro::Task<> queryChatList();
    // Logout: the scheduler and the load flag.
    void dispose();

private:
    QCoro::Task<> load();

    MessagingStore &m_store;
    Conversations &m_conversations;
    ChatListRefreshScheduler *m_scheduler = nullptr;
    bool m_loading = false;
};
