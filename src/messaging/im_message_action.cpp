/*
 * Forwards messaging calls to the parts of the engine and adds the wiring between them. After
 * init, a chat subscription runs onChatSubscribed, which registers the frame listener, restarts
 * the resend check and then syncs. A chat frame is offered to the incoming pipeline first; what
 * the pipeline does not take is a delivery response and goes to the response handler. State such
 * as summaries, recalled ids and running file sends lives in the engine's parts, so dispose has to
 * empty it between two users. The plain forwarders return the callee's task itself, so its result
 * and its errors reach the caller unchanged.
 */
#include "messaging/im_message_action.h"

#include "foundation/console.h"
#include "foundation/detached_task.h"
#include "messaging/chat_logic.h"
#include "messaging/chat_summary.h"
#include "messaging/db/im_db.h"
#include "messaging/messaging_engine.h"
#include "messaging/messaging_hooks.h"
#include "messaging/model/message_model.h"
#include "messaging/socket/socket_service.h"
#include "messaging/socket/subscribe_action.h"
#include "messaging/upload_progress.h"
#include "messaging/variant_text.h"

namespace {

using VariantText::textOf;

// Looked up at the moment of each call, so no reference to the engine is kept here between calls.
MessagingEngine &engine()
{
    return MessagingEngine::get();
}

// Lets the plain frame callback start a coroutine without awaiting it. The response is taken by
// value because the callback's own map is gone once it returns, while the handling may still be
// suspended on the database.
QCoro::Task<> runResponse(QVariantMap response)
{
    co_await detached(
        engine().responses.doResponse(std::move(response)), "im_message", "chat frame not handled");
}

// The same bridge for the subscription callback, which is not a coroutine and cannot await.
QCoro::Task<> runSubscribed()
{
    co_await detached(ImMessageAction::onChatSubscribed(), "im_message", "chat subscription");
}

// Tests the stored type exactly: a list, a string or a null variant gives false, and the frame
// listener then works with an empty map and drops the frame.
bool isMap(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QVariantMap;
}

} // namespace

// --- Gateways ------------------------------------------------------------------------------

ChatModel &ImMessageAction::model()
{
    // This and the other model accessors give references into the engine's store; the store stays
    // the owner.
    return engine().store.chats();
}

MessageModel &ImMessageAction::message()
{
    return engine().store.messages();
}

FailMessageModel &ImMessageAction::fail()
{
    return engine().store.fails();
}

ChatUserModel &ImMessageAction::userModel()
{
    return engine().store.users();
}

GroupChatUserModel &ImMessageAction::groupUserModel()
{
    return engine().store.groupUsers();
}

// --- Session ---------------------------------------------------------------------------------

void ImMessageAction::init()
{
    // The pipeline is told when a wait for the database lock begins (true) and ends (false).
    ImDb::setLockListener([](bool waiting) { engine().incoming.storeLockWait(waiting); });
    SubscribeAction::add([] { runSubscribed(); });
}

QCoro::Task<> ImMessageAction::onChatSubscribed()
{
    qCInfo(lcTrace, "==============订阅聊天消息成功================");
    // Registered before the sync below is awaited, so that live frames are handled while the sync
    // still runs.
    SocketService::addMessageListener(QStringLiteral("chat"), [](const SocketMessage &frame) {
        QVariantMap data = isMap(frame.data) ? frame.data.toMap() : QVariantMap();
        // Messages are taken at once; delivery responses need the database.
        if (!data.isEmpty() && !engine().incoming.takeIncoming(data))
            runResponse(std::move(data));
    });
    // Comes before the sync because the sync is awaited: queued frames need not wait for a long
    // sync to end before they are tried again.
    engine().outgoing.restartResendCheck();
    // The hook may be unset, and the subscription then completes without a sync. True forces the
    // sync even within its minimum interval.
    if (MessagingHooks::offlineSync)
        co_await MessagingHooks::offlineSync(true);
}

void ImMessageAction::dispose()
{
    // Sending and receiving are stopped first, then the state they work with is cleared.
    engine().outgoing.dispose();
    engine().incoming.dispose();
    // The next user's chats must not be matched against this user's summaries.
    chatData().clear();
    disposeChatState();
    // Sync state is reset at logout as well as at sign-in, so the fully-synced marks and frontiers
    // of this user do not carry over to the next.
    beginLoginSession();
}

void ImMessageAction::beginLoginSession()
{
    resetSyncState();
}

QString ImMessageAction::sessionUserId()
{
    return MessagingStore::sessionUserId();
}

QCoro::Task<bool> ImMessageAction::openSessionStore()
{
    return MessagingStore::openSessionStore();
}

// --- Incoming: IncomingPipeline, DeliveryResponses ------------------------------------------

QHash<QString, QVariantMap> &ImMessageAction::chatData()
{
    return engine().conversations.chatData();
}

// Takes the same path as the frame listener, but the response is awaited: the caller resumes after
// it has been handled and gets its exception if it raises.
QCoro::Task<> ImMessageAction::update(QVariantMap message)
{
    if (engine().incoming.takeIncoming(message))
        co_return;
    co_await engine().responses.doResponse(std::move(message));
}

bool ImMessageAction::takeIncoming(QVariantMap &message)
{
    return engine().incoming.takeIncoming(message);
}

void ImMessageAction::acknowledge(const QString &uuid, const QString &type)
{
    engine().incoming.acknowledge(uuid, type);
}

void ImMessageAction::enqueueIncomingMessage(const QVariantMap &message)
{
    engine().incoming.enqueueIncomingMessage(message);
}

QCoro::Task<> ImMessageAction::saveIncomingMessages(QList<QVariantMap> batch)
{
    return engine().incoming.saveIncomingMessages(std::move(batch));
}

QCoro::Task<> ImMessageAction::storeIncomingBatch(
    QList<QVariantMap> batch, QString userId, bool hold)
{
    return engine().incoming.storeIncomingBatch(std::move(batch), std::move(userId), hold);
}

QVariantMap &ImMessageAction::formatData(QVariantMap &message, bool save)
{
    return engine().incoming.formatData(message, save);
}

MessageBatcher &ImMessageAction::messageBatcher()
{
    return engine().incoming.messageBatcher();
}

QSet<QString> &ImMessageAction::recalledMessageIds()
{
    // A live reference, not a copy: what the caller inserts or clears here changes what the
    // pipeline sees.
    return engine().incoming.recalledMessageIds();
}

QSet<QString> &ImMessageAction::storedAuthors()
{
    return engine().incoming.storedAuthors();
}

void ImMessageAction::setCallListener(CallListener listener)
{
    // Replaces the whole listener; an earlier one is not kept beside it.
    engine().incoming.callListener() = std::move(listener);
}

void ImMessageAction::callWakeup(const QVariantMap &message)
{
    // Without an installed signal callback the call frame is ignored here; calling an empty
    // std::function would throw.
    if (engine().incoming.callListener().signal)
        engine().incoming.callListener().signal(message);
}

QCoro::Task<> ImMessageAction::doResponse(QVariantMap response)
{
    return engine().responses.doResponse(std::move(response));
}

QCoro::Task<> ImMessageAction::sendReceived(QString uuid, QString type)
{
    return engine().responses.sendReceived(std::move(uuid), std::move(type));
}

QCoro::Task<> ImMessageAction::applyConversationRead(QVariantMap response)
{
    return engine().responses.applyConversationRead(std::move(response));
}

std::optional<int> ImMessageAction::responseStatus(const QString &kind, int current)
{
    return DeliveryResponses::responseStatus(kind, current);
}

// --- Chat list: ChatListLoader ------------------------------------------------------------------

ChatListRefreshScheduler &ImMessageAction::refreshScheduler()
{
    return engine().chatList.refreshScheduler();
}

void ImMessageAction::setChatListInteracting(bool interacting)
{
    engine().chatList.setInteracting(interacting);
}

QCoro::Task<> ImMessageAction::queryChatList()
{
    return engine().chatList.queryChatList();
}

// Also part of dispose. Without the clearing, uuids of file sends under way at logout would still
// count as sending in the next session.
void ImMessageAction::disposeChatState()
{
    engine().chatList.dispose();
    sendingFileMessageIds().clear();
    UploadProgress::clear();
}

// --- File messages: FileMessages -----------------------------------------------------------------

QCoro::Task<> ImMessageAction::sendFileMsg(QVariantMap message, QVariantMap chat)
{
    // Unlike send, this raises when the message could not be sent, by then marked with status 4,
    // so the caller has to handle the error.
    return engine().files.sendFileMsg(std::move(message), std::move(chat));
}

QCoro::Task<> ImMessageAction::updateUploadProgress(
    QString uuid, QVariantMap content, qint64 sent, qint64 total, bool force)
{
    return engine().files.updateUploadProgress(
        std::move(uuid), std::move(content), sent, total, force);
}

QSet<QString> &ImMessageAction::sendingFileMessageIds()
{
    return engine().files.sendingIds();
}

QString ImMessageAction::forwardData(const QVariantMap &message)
{
    return FileMessages::forwardData(message);
}

// --- Sending: OutgoingQueue --------------------------------------------------------------------

FrameFields ImMessageAction::chatFrameFields(const QVariantMap &message)
{
    return OutgoingQueue::chatFrameFields(message);
}

QCoro::Task<> ImMessageAction::send(
    QVariantMap message, QVariantMap chat, CustomerSend customerSend)
{
    return engine().outgoing.send(std::move(message), std::move(chat), std::move(customerSend));
}

QCoro::Task<> ImMessageAction::sendSocketMessage(QVariantMap message, bool saveFailTask)
{
    return engine().outgoing.sendSocketMessage(std::move(message), saveFailTask);
}

QCoro::Task<> ImMessageAction::saveFailMessage(QVariantMap message)
{
    return engine().outgoing.saveFailMessage(std::move(message));
}

QCoro::Task<qint64> ImMessageAction::deleteFailMessage(QString uuid)
{
    return engine().outgoing.deleteFailMessage(std::move(uuid));
}

QCoro::Task<> ImMessageAction::checkTimeoutMessage()
{
    return engine().outgoing.checkTimeoutMessage();
}

QCoro::Task<> ImMessageAction::sendMessage(QVariantMap row)
{
    return engine().outgoing.sendMessage(std::move(row));
}

QCoro::Task<> ImMessageAction::reSendMessage(QVariantMap message)
{
    return engine().outgoing.reSendMessage(std::move(message));
}

bool ImMessageAction::isResendTimerActive()
{
    return engine().outgoing.isResendTimerActive();
}

bool ImMessageAction::isResendRunning()
{
    return engine().outgoing.isResendRunning();
}

// --- Chats and summaries: Conversations --------------------------------------------------------

QCoro::Task<QVariantMap> ImMessageAction::createMessage(
    QVariantMap &message, QVariantMap chat, MessageStatus status)
{
    return engine().conversations.createMessage(message, std::move(chat), status);
}

// `chat` is passed on by reference and filled in by the coroutine, so it must stay alive until the
// returned task has finished.
QCoro::Task<std::optional<QVariantMap>> ImMessageAction::getChat(
    QVariantMap &chat, bool createIfNull)
{
    return engine().conversations.getChat(chat, createIfNull);
}

QCoro::Task<QVariantMap> ImMessageAction::createChat(QVariantMap chat)
{
    return engine().conversations.createChat(std::move(chat));
}

QCoro::Task<> ImMessageAction::updateMessageData(QString uuid, QVariantMap fields)
{
    return engine().store.updateMessageData(std::move(uuid), std::move(fields));
}

QCoro::Task<> ImMessageAction::updateChatData(QString chatKey, QVariantMap fields)
{
    return engine().conversations.updateChatData(std::move(chatKey), std::move(fields));
}

// Gives the stored rows newer than those already shown. `loaded` must be newest first, since its
// first entry is the reference point: with ids 12, 11, 10 the query asks for rows after id 12 and
// that row's time. An empty list gives id 0 and an empty time. With nobody signed in the result is
// empty and no query is run.
QCoro::Task<QVariantList> ImMessageAction::queryLastMessage(QVariantMap chat, QVariantList loaded)
{
    const bool open = co_await openSessionStore();
    if (!open)
        co_return QVariantList();
    const QVariantMap newest = loaded.isEmpty() ? QVariantMap() : loaded.first().toMap();
    const qint64 refId = ChatSummary::toInt(newest.value(QStringLiteral("id")), 0);
    const QString refTime = textOf(newest.value(QStringLiteral("time")));
    const DbRows rows = co_await message().newerThan(MessageModel::chatWhere(chat), refTime, refId);
    const QString key = ChatLogic::getUUID(chat);
    // Read after the query was awaited, so it tells which chat is on top now, not when the call
    // began. A chat on top is being read, so its counters go to zero even when no new row was
    // found.
    if (MessagingHooks::topChatKey && MessagingHooks::topChatKey() == key) {
        // Not awaited: the rows go back to the caller without waiting for the summary to be
        // written.
        detached(updateChatData(key,
                     { { QStringLiteral("count"), 0 }, { QStringLiteral("unread"), 0 },
                         { QStringLiteral("refreshed_at"), MessageRecord::now() } }),
            "im_message", "chat read state");
    }
    QVariantList out;
    out.reserve(rows.size());
    for (const DbRow &r : rows)
        out.append(r);
    co_return out;
}

// --- Local removal and summaries --------------------------------------------------------------

QCoro::Task<> ImMessageAction::deleteMessage(QString uuid)
{
    // Passes no options, so the defaults of the removal part apply.
    return engine().removal.deleteMessage(std::move(uuid));
}

QCoro::Task<> ImMessageAction::deleteMessage(QString uuid, DeleteOptions options)
{
    return engine().removal.deleteMessage(std::move(uuid), std::move(options));
}

QCoro::Task<> ImMessageAction::refreshChatSummary(QVariantMap chat)
{
    return engine().conversations.refreshChatSummary(std::move(chat));
}

void ImMessageAction::scheduleChatListRefresh(int delayMs)
{
    // The header's default of -1 is handed on as it is; the real delay is chosen further down, not
    // here.
    Conversations::scheduleChatListRefresh(delayMs);
}
