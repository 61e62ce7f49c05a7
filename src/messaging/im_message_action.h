// The messaging engine's facade: the names the pages use for sending and the resend queue
// (OutgoingQueue), incoming chat frames stored in batches (IncomingPipeline), the delivery
// responses that move an own message's state (DeliveryResponses), the chats and their summaries
// (Conversations). The parts are made once by MessagingEngine; these static members forward to
// them and run on the UI event loop; the database work goes to ImDb's thread.
#pragma once

#include "foundation/request.h"
#include "messaging/incoming_pipeline.h"
#include "messaging/message_removal.h"
#include "messaging/messaging_settings.h"
#include "messaging/model/message_record.h"
#include "messaging/outgoing_queue.h"
#include "messaging/socket/frame_json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

class ChatListRefreshScheduler;
class ChatModel;
class ChatUserModel;
class FailMessageModel;
class GroupChatUserModel;
class MessageBatcher;
class MessageModel;

class ImMessageAction {
public:
    // Intervals (MessagingSettings); tests shorten them.
    static inline int &resendIntervalMs = MessagingSettings::resendIntervalMs;
    static inline int &stuckMessageAgeSecs = MessagingSettings::stuckMessageAgeSecs;
    static inline int &resendWindow = MessagingSettings::resendWindow;
    static inline int &chatListRefreshDelayMs = MessagingSettings::chatListRefreshDelayMs;
    static inline int &localEditRefreshDelayMs = MessagingSettings::localEditRefreshDelayMs;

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
    // Opens the signed-in user's database and gives true; false, leaving the database alone,
    // when nobody is signed in. The engine's entry points begin with it.
    static QCoro::Task<bool> openSessionStore();

    // --- Incoming ------------------------------------------------------------------------
    // Dispatches one "chat" frame's data.
    static QCoro::Task<> update(QVariantMap message);
    // What update does with everything but a delivery response, at once: acknowledges it and
    // hands it on (fills group_id and user_id first). False for a response, left untouched but
    // for those two keys.
    static bool takeIncoming(QVariantMap &message);
    // Acknowledges one received frame.
    static void acknowledge(const QString &uuid, const QString &type);
    static void enqueueIncomingMessage(const QVariantMap &message);
    // Stores one batch of incoming messages; raises when a write fails (the batcher retries).
    static QCoro::Task<> saveIncomingMessages(QList<QVariantMap> batch);
    // One batch for saveIncomingMessages; with `hold` its writes are left for a later batch of
    // the burst to commit.
    static QCoro::Task<> storeIncomingBatch(QList<QVariantMap> batch, QString userId, bool hold);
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
    // The call subsystem's side of call frames, installed once by it.
    using CallListener = IncomingPipeline::CallListener;
    static void setCallListener(CallListener listener);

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
    using CustomerSend = OutgoingQueue::CustomerSend;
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

    // =========================================================================================
    // Chat list (ChatListLoader), open-chat queries, offline and history sync, file messages
    // (FileMessages), receipts, delete and clean. Bodies: im_message_action_sync.cpp,
    // _receipts.cpp.
    // =========================================================================================

    // --- Chat list and badges (ChatListLoader) ---------------------------------------------
    static ChatListRefreshScheduler &refreshScheduler();
    // Holds chat-list loads while the Message tab's list is scrolled.
    static void setChatListInteracting(bool interacting);
    static QCoro::Task<> queryChatList();
    // Logout: the chat list's scheduler and load flag, the file sends and the upload progress.
    static void disposeChatState();

    // --- Offline and history sync (im_message_action_sync.cpp) -----------------------------
    static constexpr int historyPageSize = 40;
    static inline int &maxIncomingHeldWhileStoreFails
        = MessagingSettings::maxIncomingHeldWhileStoreFails;
    static inline int &offlineSyncMinIntervalMs = MessagingSettings::offlineSyncMinIntervalMs;
    static inline int &incomingSettleMaxMs = MessagingSettings::incomingSettleMaxMs;
    // Completes when the conversation sync has finished, or at once when it is skipped (within
    // the interval unless forced, nobody signed in); callers during a run join it.
    static QCoro::Task<> getOfflineMessage(bool force = false);
    // True when a history page brought entries and all of them were stored. Request and
    // decryption errors reach the caller.
    static QCoro::Task<bool> syncInitialChatMessages(QVariantMap chat);
    // False at once when the chat's history is fully synced. After the chat's first page this
    // session, the page below the last one merged, whatever that one stored; else the page before
    // `below` (a stored message of the chat: its server id, or for a row without one the oldest
    // row at or after its time that has one); without it, before the oldest stored server id.
    static QCoro::Task<bool> syncOlderChatMessages(QVariantMap chat, QVariantMap below = {});
    static bool isChatHistoryFullySynced(const QVariantMap &chat);
    // How far down the service's pages of a chat were merged since its first page this session:
    // the page's smallest server id and the earliest time of its messages.
    struct HistoryFrontier {
        qint64 beforeId = 0;
        QString time;
    };
    static std::optional<HistoryFrontier> historyFrontier(const QVariantMap &chat);
    // Whether a stored message of the chat lies where the service's pages were merged (or
    // nothing is known of them): a message the service still holds below it may come between
    // it and the rows shown.
    static bool isWithinMergedHistory(const QVariantMap &chat, const QVariantMap &message);
    // How often the chat of this key was cleared or deleted here: a history page asked before
    // that is not stored, or it would bring back what the user just removed.
    static quint64 chatClearCount(const QString &chatKey);
    static void noteChatCleared(const QString &chatKey);

    // Forgets the running sync, the last success, the fully-synced chats and the frontiers.
    static void resetSyncState();
    // The decrypted list of a sync answer's data; empty for anything but the encrypted form
    // of a list.
    static QCoro::Task<QVariantList> fetchOfflineMessages(Form request);
    // Stores the conversations of one sync for `owner`; false when the owner changed.
    static QCoro::Task<bool> saveConversations(QVariantList entries, QString owner);
    // Stores one history page for `owner`; false when nothing could be written for them. A
    // page of one chat (`chatKey`) also stops when that chat was cleared after its clear count
    // was `clearCountOf`.
    static QCoro::Task<bool> saveOfflineMessages(
        QVariantList entries, QString owner, quint64 clearCountOf = 0, QString chatKey = {});

    // --- File messages (FileMessages) ------------------------------------------------------
    static QCoro::Task<> sendFileMsg(QVariantMap message, QVariantMap chat = {});
    static QCoro::Task<> updateUploadProgress(
        QString uuid, QVariantMap content, qint64 sent, qint64 total, bool force = false);
    static QSet<QString> &sendingFileMessageIds();
    static QString forwardData(const QVariantMap &message);

    // --- Receipts, recall, delete, clean and queries (im_message_action_receipts.cpp) -------
    // Marks one received unread message read and sends its read receipt.
    static QCoro::Task<> sendReadMsg(QVariantMap message);
    static QCoro::Task<> sendReadReceipt(QVariantMap message);
    // Every received unread message of the chat read, counters zeroed, a chat-read receipt and
    // one read receipt per message.
    static QCoro::Task<> chatRead(QString chatKey);
    static QCoro::Task<> sendChatReadReceipt(QVariantMap chat);
    // Sends a recall request; never raises. The server's answer deletes the message.
    static QCoro::Task<> reCallMessage(QString uuid, QString groupId, QString userId);
    using DeleteOptions = MessageRemoval::Options;
    // Deletes one message locally and recomputes its chat's summary (MessageRemoval).
    static QCoro::Task<> deleteMessage(QString uuid, DeleteOptions options);
    // Deletes a file of a message when it exists inside the client's own folders; never raises.
    static QCoro::Task<> deleteFile(QString file);
    // Deletes every message of a chat (and their files in the client's folders) and empties or
    // deletes its summary. `groupId` / `userId` select the chat in place of its key.
    static QCoro::Task<> cleanChat(
        QString chatKey, bool deleteChat = false, QString groupId = {}, QString userId = {});
    static QCoro::Task<> deleteChat(QString chatKey);
    // Opens the chat picker, then the forward dialog.
    static QCoro::Task<> forward(QVariantMap message);
    // The forwarding screens, installed once by the chat subsystem.
    using ForwardPicker = std::function<QCoro::Task<>(QVariantMap message)>;
    static void setForwardPicker(ForwardPicker picker);
    // Up to `limit` stored messages older than the last of `loaded`, newest first.
    static QCoro::Task<QVariantList> queryMessageList(
        QVariantMap chat, QVariantList loaded, int limit);
    static QCoro::Task<qint64> getMessageCount(QVariantMap chat);
    static QCoro::Task<QVariantList> queryMessageFileList(QVariantMap chat, QStringList types);
};
