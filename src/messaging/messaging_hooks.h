// What the messaging engine asks of the screens that arrive after it: the chat list, the open chat
// pages, the conversation sync and the file sending. Each owner installs its
// hook when it is built; a hook left unset does nothing.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

struct MessagingHooks {
    // Chat list: reload after the delay (the list's refresh scheduler folds requests).
    static inline std::function<void(int delayMs)> requestChatListRefresh;
    // Chat list: reload now; awaited.
    static inline std::function<QCoro::Task<>()> queryChatList;

    // Open chat: the chat key of the chat page on top, "" when no chat page is open.
    static inline std::function<QString()> topChatKey;
    // Open chat: load the messages stored after the newest one the page on top holds; awaited.
    static inline std::function<QCoro::Task<>()> reloadOpenChat;
    // Open chat: patch the copies of one message held by open chat pages.
    static inline std::function<void(const QString &uuid, const QVariantMap &fields)>
        updateOpenChatMessage;
    // Open chat: drop one message from open chat pages.
    static inline std::function<void(const QString &uuid)> removeOpenChatMessage;

    // After each stored batch, with its saved copies (with _chat and _status) in batch order;
    // the alerts themselves are raised by IncomingNotifications.
    static inline std::function<void(const QList<QVariantMap> &)> incomingBatchStored;

    // Conversation sync: run after each confirmation of the chat subscription (forced); awaited.
    static inline std::function<QCoro::Task<>(bool force)> offlineSync;

    // File messages: send a stored media row again, uploading first when needed; awaited.
    static inline std::function<QCoro::Task<>(QVariantMap row)> sendFileMessage;

    // Forgets every hook (tests).
    static void reset();
};
