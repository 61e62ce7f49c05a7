// State of the open chat pages: per conversation shown, its info and loaded messages as
// observables, and the stack of open chat pages whose top entry is the chat on screen.
#pragma once

#include "foundation/notifier.h"
#include "messaging/model/message_record.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <optional>

#include <qcorotask.h>

class ChatMessageRows;

// What the chat page's message list offers the open-chat state: where it is scrolled (0 is the
// newest end) and an animated scroll. The chat screens implement it.
class ChatScrollController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // False while the controller is attached to no list, or to more than one.
    virtual bool hasSinglePosition() const = 0;
    // Distance from the newest end.
    virtual qreal offset() const = 0;
    virtual void animateTo(qreal offset, std::chrono::milliseconds duration) = 0;
};

// One open chat page: its own unique key and the chat key it shows.
struct ChatCacheData {
    QString pageKey;
    QString chatKey;
    bool operator==(const ChatCacheData &o) const
    {
        return pageKey == o.pageKey && chatKey == o.chatKey;
    }
};

class ChatLogic {
public:
    static constexpr int pageSize = 40;
    // Service pages one older page may pass that bring nothing to show.
    static constexpr int maxHistoryPagesPerStep = 25;
    // Following new messages: when the list is within followWithin of the newest end, it
    // scrolls there followDelayMs after they are loaded, animated over followAnimationMs.
    static constexpr qreal followWithin = 100;
    static inline int followDelayMs = 300;
    static inline int followAnimationMs = 500;

    // group_id, "_", user_id (else id): a one-to-one key starts with "_", a group key ends with
    // it. With neither part present, the map's own uuid (else "_").
    static QString getUUID(const QVariantMap &chat);
    static bool isGroupChat(const QVariantMap &chat);

    // Opens a chat page: the chat's state is made (or shared with another page of the same
    // chat), its info loads in the background; returns the chat's current info.
    static QVariantMap init(
        const QString &pageKey, QVariantMap chat, ChatScrollController *scroll = nullptr);
    static void dispose(const QString &pageKey);
    // Loads the info of an open chat again, in the background (its settings changed on the
    // service); nothing for a chat that is not open.
    static void reloadInfo(const QString &chatKey);

    // The observables of an open chat; a detached empty one for a chat that is not open.
    static Notifier<QVariantMap> &getInfo(const QString &chatKey);
    // The list held by the chat's rows (getMessageRows): written only through the calls here,
    // never with set(), so that the rows stay findable.
    static Notifier<QVariantList> &getMessageList(const QString &chatKey);
    // The loaded messages of an open chat with notices per row; null for a chat that is not
    // open. It is deleted after the last page of its chat closes: hold it in a QPointer.
    static ChatMessageRows *getMessageRows(const QString &chatKey);
    // Merges the map's keys into the info of the chat it names.
    static void setInfo(const QVariantMap &map);
    static void setMessageList(const QString &chatKey, QVariantList list);
    static void clearMessageList(const QString &chatKey);
    // Of the page on top; empty when no chat page is open.
    static QVariantMap getLastChatInfo();
    static QVariantList getLastChatMessageList();
    // The chat key of the page on top, "" when none.
    static QString topChatKey();
    static bool hasInChat(const QString &chatKey);

    // First load of a page: the newest stored page, the chat marked read, the first history
    // page from the service, and the list reloaded when it brought messages. Raises when the
    // history request fails (the stored page is shown by then).
    static QCoro::Task<> queryInitialMessage(QVariantMap chat);
    // The next older page, from the store; when asked, the service's pages are merged first
    // until they reach below it (or the history's start); whether messages were added.
    static QCoro::Task<bool> queryMessage(QVariantMap chat, bool syncRemoteWhenEmpty = true);
    // The stored messages newer than the newest shown, added at the front; the list follows
    // them when it is near the newest end (or when asked).
    static QCoro::Task<> queryLastMessage(QVariantMap chat, bool scrollToTop = false);

    // Patches / removes one message in every open chat that holds it.
    static void updateMessageByUUID(const QString &uuid, QVariantMap patch);
    static void deleteMessageByUUID(const QString &uuid);
    // Deletes the messages of the chat marked `selected`, then reloads the chat list.
    static QCoro::Task<> deleteSelectedMessage(QString chatKey);

    // The `file` of a media message's content; none for other types or unreadable content.
    static std::optional<QString> getFilePath(const QVariantMap &message);
    static MessageType enumFromString(const QString &name);

    // The open chat pages in opening order; listeners hear of changes once after the next
    // frame, however many changes that frame saw.
    static const QList<ChatCacheData> &chatPageList();
    static QMetaObject::Connection addChatPageListListener(
        QObject *context, std::function<void()> listener);
    static void removeChatPageListListener(const QMetaObject::Connection &connection);

    // Where the open-chat state reaches the screens that come later; unset hooks do nothing.
    // Stops voice playback when the last chat page closes.
    static inline std::function<void()> stopVoicePlayback;
    // Hands a peer's friend info to the contacts (not awaited).
    static inline std::function<void(const QVariantMap &user)> updateUserInfo;

    // Closes every page at once (tests).
    static void resetForTest();
};
