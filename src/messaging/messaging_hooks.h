// What the messaging engine asks of the parts it does not call directly: the chat list's
// scheduler, the open chat pages and the conversation sync. src/app/
// (AppWiring::installMessagingHooks) fills them; a hook left unset does nothing. Besides wiring,
// each is a seam: tests replace them to observe or hold what the engine asks (the delays of list
// refreshes, the patches of open chats, the stored batches), and leave them unset so that a unit
// test of the engine runs without the chat list, the open chats or the sync. Foundation code
// (below messaging) reaches the sync and the list load through offlineSync and queryChatList.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

struct MessagingHooks {
    // Chat list: reload after the delay (the list's refresh scheduler folds requests). Test
    // seam: engine tests count the requests and read their delays.
    static inline std::function<void(int delayMs)> requestChatListRefresh;
    // Chat list: reload now; awaited. Foundation's session code calls it too; unset, the
    // engine's unit tests keep chatData and the published list as they made them.
    static inline std::function<QCoro::Task<>()> queryChatList;

    // Open chat (ChatLogic; tests stand in for an open page with these four).
    // The chat key of the chat page on top, "" when no chat page is open.
    static inline std::function<QString()> topChatKey;
    // Open chat: load the messages stored after the newest one the page on top holds; awaited.
    static inline std::function<QCoro::Task<>()> reloadOpenChat;
    // Open chat: patch the copies of one message held by open chat pages. src/app/ points it
    // at ChatLogic; unset, nothing is patched.
    static inline std::function<void(const QString &uuid, const QVariantMap &fields)>
        updateOpenChatMessage;
    // Open chat: drop one message from open chat pages.
    static inline std::function<void(const QString &uuid)> removeOpenChatMessage;
    // Open chat: load the chat's info again from the service, when a group change arrived as
    // a tip line; not awaited. Unset, or for a chat that is not open, nothing happens.
    static inline std::function<void(const QString &chatKey)> reloadOpenChatInfo;

    // Observer: after each stored batch, with its saved copies (with _chat and _status) in batch
    // order; the alerts themselves are raised by IncomingNotifications.
    static inline std::function<void(const QList<QVariantMap> &)> incomingBatchStored;

    // Conversation sync: run after each confirmation of the chat subscription (forced); awaited.
    // Foundation's session code calls it too; unset, a subscription in a test syncs nothing.
    static inline std::function<QCoro::Task<>(bool force)> offlineSync;

    // Forgets every hook (tests).
    static void reset();
};
