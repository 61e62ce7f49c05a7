// The messaging engine: sending and the resend queue, incoming chat frames stored in batches, and
// the delivery responses that move an own message's state. All members are static and run on the
// UI event loop; the database work goes to ImDb's thread.
#pragma once

#include "messaging/frame_json.h"
#include "messaging/model/message_record.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

class ChatModel;
class ChatUserModel;
class FailMessageModel;
class GroupChatUserModel;
class MessageBatcher;
class MessageModel;

class ImMessageAction {
public:
    // Intervals; tests shorten them.
    static inline int resendIntervalMs = 15'000;
    // Own messages still sending after this many seconds are sent again.
    static inline int stuckMessageAgeSecs = 15;
    // Frames and stuck messages sent per resend check.
    static inline int resendWindow = 10;
    // Chat-list refresh delays: after incoming batches, after responses and local edits.
    static inline int chatListRefreshDelayMs = 120;
    static inline int localEditRefreshDelayMs = 80;

    // The engine's gateways, made on first use.
    static ChatModel &model();
    static MessageModel &message();
    static FailMessageModel &fail();
    static ChatUserModel &userModel();
    static GroupChatUserModel &groupUserModel();

    // --- Session -------------------------------------------------------------------------
    // Registers the chat subscription callback; once at start-up, before any connection.
    static void init();
    // The callback: listens to "chat" frames, restarts the resend check, forces the sync.
    static QCoro::Task<> onChatSubscribed();
    // Logout: stops the timers and queues of the engine.
    static void dispose();
    // Sign-in: resets the per-login sync state.
    static void beginLoginSession();
    // The signed-in user's id from the stored login record; "" when nobody is signed in, and
    // then no messaging work touches the database.
    static QString sessionUserId();

    // --- Incoming ------------------------------------------------------------------------
    // Dispatches one "chat" frame's data.
    static QCoro::Task<> update(QVariantMap message);
    static void enqueueIncomingMessage(const QVariantMap &message);
    // Stores one batch of incoming messages; raises when a write fails (the batcher retries).
    static QCoro::Task<> saveIncomingMessages(QList<QVariantMap> batch);
    // Normalises the author and group fields in place and returns the map.
    static QVariantMap &formatData(QVariantMap &message, bool save = true);
    static MessageBatcher &messageBatcher();
    // Message uuids recalled during this login; a later copy of one is dropped.
    static QSet<QString> &recalledMessageIds();
    // Authors written by incoming batches during this login (IncomingBatch author keys): the
    // next batches need not write them again.
    static QSet<QString> &storedAuthors();
    // Chat key to the summary last loaded or stored.
    static QHash<QString, QVariantMap> &chatData();
    // Hands a call-signalling frame to the call engine.
    static void callWakeup(const QVariantMap &message);

    // --- Delivery responses ------------------------------------------------------------
    static QCoro::Task<> doResponse(QVariantMap response);
    // Acknowledges one received frame; never raises.
    static QCoro::Task<> sendReceived(QString uuid, QString type);
    static QCoro::Task<> applyConversationRead(QVariantMap response);
    // The stored status a response of this kind moves a message at `current` to; none when the
    // message stays (responses overtake each other: a late "send" never lowers a read message,
    // an unknown kind never moves a delivered or read one).
    static std::optional<int> responseStatus(const QString &kind, int current);

    // --- Sending -------------------------------------------------------------------------
    using CustomerSend = std::function<void(const QVariantMap &message)>;
    // Stores (or re-marks) one outgoing message and sends it; never raises. `chat` (empty when
    // none) is the conversation of a new message.
    static QCoro::Task<> send(
        QVariantMap message, QVariantMap chat = {}, CustomerSend customerSend = {});
    // Completes `message` in place (uuid, user_id, group_id), stores it and updates the summary;
    // returns the stored row. `message` must outlive the call.
    static QCoro::Task<QVariantMap> createMessage(
        QVariantMap &message, QVariantMap chat, MessageStatus status = MessageStatus::sending);
    // The conversation's summary (created when missing, unless told not to); `chat` gets ""
    // for a missing group_id or user_id.
    static QCoro::Task<std::optional<QVariantMap>> getChat(
        QVariantMap &chat, bool createIfNull = true);
    static QCoro::Task<QVariantMap> createChat(QVariantMap chat);
    // Queues (unless told not to) and sends one "chat" frame; raises when it cannot be sent.
    static QCoro::Task<> sendSocketMessage(QVariantMap message, bool saveFailTask = true);
    static QCoro::Task<> saveFailMessage(QVariantMap message);
    static QCoro::Task<qint64> deleteFailMessage(QString uuid);
    // One resend check: a window of queued frames that goes round the queue from check to check,
    // then own messages stuck at 0.
    static QCoro::Task<> checkTimeoutMessage();
    static QCoro::Task<> sendMessage(QVariantMap row);
    static QCoro::Task<> reSendMessage(QVariantMap message);
    static QCoro::Task<> updateMessageData(QString uuid, QVariantMap fields);
    static QCoro::Task<> updateChatData(QString chatKey, QVariantMap fields);
    static QCoro::Task<QVariantList> queryLastMessage(QVariantMap chat, QVariantList loaded);

    // --- Local removal and summaries -------------------------------------------------------
    // Deletes one message locally and refreshes its conversation's summary.
    static QCoro::Task<> deleteMessage(QString uuid);
    static QCoro::Task<> refreshChatSummary(QVariantMap chat);
    // Asks the chat list for a reload; the default delay is chatListRefreshDelayMs.
    static void scheduleChatListRefresh(int delayMs = -1);

    // The data of a "chat" frame with its keys in the protocol's order for its kind.
    static FrameFields chatFrameFields(const QVariantMap &message);

    // State for tests.
    static bool isResendTimerActive();
    static bool isResendRunning();
};
