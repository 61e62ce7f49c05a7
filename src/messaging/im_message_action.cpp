#include "messaging/im_message_action.h"

#include "foundation/console.h"
#include "foundation/detached_task.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/chat_summary.h"
#include "messaging/db/im_db.h"
#include "messaging/delivery_responses.h"
#include "messaging/incoming_pipeline.h"
#include "messaging/messaging_hooks.h"
#include "messaging/model/chat_model.h"
#include "messaging/model/chat_user_model.h"
#include "messaging/model/fail_message_model.h"
#include "messaging/model/group_chat_user_model.h"
#include "messaging/model/message_model.h"
#include "messaging/outgoing_queue.h"
#include "messaging/socket/socket_service.h"
#include "messaging/socket/subscribe_action.h"
#include "messaging/variant_text.h"

#include <QUuid>

namespace {

using VariantText::textOf;

QCoro::Task<> runResponse(QVariantMap response)
{
    co_await detached(
        DeliveryResponses::doResponse(std::move(response)), "im_message", "chat frame not handled");
}

QCoro::Task<> runSubscribed()
{
    co_await detached(ImMessageAction::onChatSubscribed(), "im_message", "chat subscription");
}

bool isMap(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QVariantMap;
}

} // namespace

// --- Gateways ------------------------------------------------------------------------------

ChatModel &ImMessageAction::model()
{
    static ChatModel m;
    return m;
}

MessageModel &ImMessageAction::message()
{
    static MessageModel m;
    return m;
}

FailMessageModel &ImMessageAction::fail()
{
    static FailMessageModel m;
    return m;
}

ChatUserModel &ImMessageAction::userModel()
{
    static ChatUserModel m;
    return m;
}

GroupChatUserModel &ImMessageAction::groupUserModel()
{
    static GroupChatUserModel m;
    return m;
}

// --- Session ---------------------------------------------------------------------------------

void ImMessageAction::init()
{
    ImDb::setLockListener(IncomingPipeline::storeLockWait);
    SubscribeAction::add([] { runSubscribed(); });
}

QCoro::Task<> ImMessageAction::onChatSubscribed()
{
    qCInfo(lcTrace, "==============订阅聊天消息成功================");
    SocketService::addMessageListener(QStringLiteral("chat"), [](const SocketMessage &frame) {
        QVariantMap data = isMap(frame.data) ? frame.data.toMap() : QVariantMap();
        // Messages are taken at once; delivery responses need the database.
        if (!data.isEmpty() && !IncomingPipeline::takeIncoming(data))
            runResponse(std::move(data));
    });
    OutgoingQueue::restartResendCheck();
    if (MessagingHooks::offlineSync)
        co_await MessagingHooks::offlineSync(true);
}

void ImMessageAction::dispose()
{
    OutgoingQueue::dispose();
    IncomingPipeline::dispose();
    // The next user's chats must not be matched against this user's summaries.
    chatData().clear();
    disposeChatState();
    beginLoginSession();
}

void ImMessageAction::beginLoginSession()
{
    resetSyncState();
}

QString ImMessageAction::sessionUserId()
{
    // The same id the database file is named after.
    const QVariant id = UserAction::info().value(QStringLiteral("id"));
    if (id.isNull() || !id.isValid())
        return QString();
    if (id.metaType().id() == QMetaType::Double) {
        const double d = id.toDouble();
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
    }
    return id.toString();
}

QCoro::Task<bool> ImMessageAction::openSessionStore()
{
    if (sessionUserId().isEmpty())
        co_return false;
    co_await ImDb::open();
    co_return true;
}

// --- Incoming: IncomingPipeline, DeliveryResponses ------------------------------------------

QHash<QString, QVariantMap> &ImMessageAction::chatData()
{
    static QHash<QString, QVariantMap> h;
    return h;
}

QCoro::Task<> ImMessageAction::update(QVariantMap message)
{
    if (IncomingPipeline::takeIncoming(message))
        co_return;
    co_await DeliveryResponses::doResponse(std::move(message));
}

bool ImMessageAction::takeIncoming(QVariantMap &message)
{
    return IncomingPipeline::takeIncoming(message);
}

void ImMessageAction::acknowledge(const QString &uuid, const QString &type)
{
    IncomingPipeline::acknowledge(uuid, type);
}

void ImMessageAction::enqueueIncomingMessage(const QVariantMap &message)
{
    IncomingPipeline::enqueueIncomingMessage(message);
}

QCoro::Task<> ImMessageAction::saveIncomingMessages(QList<QVariantMap> batch)
{
    return IncomingPipeline::saveIncomingMessages(std::move(batch));
}

QCoro::Task<> ImMessageAction::storeIncomingBatch(
    QList<QVariantMap> batch, QString userId, bool hold)
{
    return IncomingPipeline::storeIncomingBatch(std::move(batch), std::move(userId), hold);
}

QVariantMap &ImMessageAction::formatData(QVariantMap &message, bool save)
{
    return IncomingPipeline::formatData(message, save);
}

MessageBatcher &ImMessageAction::messageBatcher()
{
    return IncomingPipeline::messageBatcher();
}

QSet<QString> &ImMessageAction::recalledMessageIds()
{
    return IncomingPipeline::recalledMessageIds();
}

QSet<QString> &ImMessageAction::storedAuthors()
{
    return IncomingPipeline::storedAuthors();
}

void ImMessageAction::setCallListener(CallListener listener)
{
    IncomingPipeline::callListener() = std::move(listener);
}

void ImMessageAction::callWakeup(const QVariantMap &message)
{
    if (IncomingPipeline::callListener().signal)
        IncomingPipeline::callListener().signal(message);
}

QCoro::Task<> ImMessageAction::doResponse(QVariantMap response)
{
    return DeliveryResponses::doResponse(std::move(response));
}

QCoro::Task<> ImMessageAction::sendReceived(QString uuid, QString type)
{
    return DeliveryResponses::sendReceived(std::move(uuid), std::move(type));
}

QCoro::Task<> ImMessageAction::applyConversationRead(QVariantMap response)
{
    return DeliveryResponses::applyConversationRead(std::move(response));
}

std::optional<int> ImMessageAction::responseStatus(const QString &kind, int current)
{
    return DeliveryResponses::responseStatus(kind, current);
}

// --- Sending: OutgoingQueue --------------------------------------------------------------------

FrameFields ImMessageAction::chatFrameFields(const QVariantMap &message)
{
    return OutgoingQueue::chatFrameFields(message);
}

QCoro::Task<> ImMessageAction::send(
    QVariantMap message, QVariantMap chat, CustomerSend customerSend)
{
    return OutgoingQueue::send(std::move(message), std::move(chat), std::move(customerSend));
}

QCoro::Task<> ImMessageAction::sendSocketMessage(QVariantMap message, bool saveFailTask)
{
    return OutgoingQueue::sendSocketMessage(std::move(message), saveFailTask);
}

QCoro::Task<> ImMessageAction::saveFailMessage(QVariantMap message)
{
    return OutgoingQueue::saveFailMessage(std::move(message));
}

QCoro::Task<qint64> ImMessageAction::deleteFailMessage(QString uuid)
{
    return OutgoingQueue::deleteFailMessage(std::move(uuid));
}

QCoro::Task<> ImMessageAction::checkTimeoutMessage()
{
    return OutgoingQueue::checkTimeoutMessage();
}

QCoro::Task<> ImMessageAction::sendMessage(QVariantMap row)
{
    return OutgoingQueue::sendMessage(std::move(row));
}

QCoro::Task<> ImMessageAction::reSendMessage(QVariantMap message)
{
    return OutgoingQueue::reSendMessage(std::move(message));
}

bool ImMessageAction::isResendTimerActive()
{
    return OutgoingQueue::isResendTimerActive();
}

bool ImMessageAction::isResendRunning()
{
    return OutgoingQueue::isResendRunning();
}

// --- Chats and summaries -----------------------------------------------------------------------

QCoro::Task<QVariantMap> ImMessageAction::createMessage(
    QVariantMap &message, QVariantMap chat, MessageStatus status)
{
    co_await ImDb::open();
    std::optional<QVariantMap> conversation;
    if (!chat.isEmpty()) {
        conversation = co_await getChat(chat);
        for (const char *key : { "user_id", "group_id" }) {
            const QLatin1String k(key);
            if (!message.contains(k) || message.value(k).isNull())
                message.insert(k, textOf(chat.value(k)));
        }
    }
    if (textOf(message.value(QStringLiteral("uuid"))).isEmpty())
        message.insert(QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString now = MessageRecord::now();
    QVariantMap row {
        { QStringLiteral("uuid"), textOf(message.value(QStringLiteral("uuid"))) },
        { QStringLiteral("user_id"), textOf(message.value(QStringLiteral("user_id"))) },
        { QStringLiteral("group_id"), textOf(message.value(QStringLiteral("group_id"))) },
        { QStringLiteral("send_user_id"), textOf(message.value(QStringLiteral("send_user_id"))) },
        { QStringLiteral("quote_id"), textOf(message.value(QStringLiteral("quote_id"))) },
        { QStringLiteral("content"), textOf(message.value(QStringLiteral("data"))) },
        { QStringLiteral("msg_type"), textOf(message.value(QStringLiteral("type"))) },
        { QStringLiteral("action"), textOf(message.value(QStringLiteral("action"))) },
        { QStringLiteral("status"), MessageRecord::storedStatus(status) },
        { QStringLiteral("time"), now },
        { QStringLiteral("created_at"), now },
    };
    co_await ImMessageAction::message().insert(row);
    if (conversation) {
        QVariantMap summary = ChatSummary::applyMessage(*conversation, row, false);
        for (const char *key : { "title", "avatar" }) {
            const QLatin1String k(key);
            if (chat.contains(k) && !chat.value(k).isNull())
                summary.insert(k, chat.value(k));
        }
        const QString key = textOf(conversation->value(QStringLiteral("uuid")));
        co_await model().updateByUuid(key, ChatSummary::storedFields(summary));
        QVariantMap cached = *conversation;
        for (auto it = summary.cbegin(); it != summary.cend(); ++it)
            cached.insert(it.key(), it.value());
        chatData().insert(key, cached);
    }
    scheduleChatListRefresh(localEditRefreshDelayMs);
    co_return row;
}

QCoro::Task<std::optional<QVariantMap>> ImMessageAction::getChat(
    QVariantMap &chat, bool createIfNull)
{
    for (const char *key : { "group_id", "user_id" }) {
        const QLatin1String k(key);
        if (!chat.contains(k) || chat.value(k).isNull())
            chat.insert(k, QString(QLatin1String("")));
    }
    const QString key = ChatLogic::getUUID(chat);
    if (chatData().contains(key))
        co_return chatData().value(key);
    co_await ImDb::open();
    std::optional<DbRow> row = co_await model().byUuid(key);
    if (row || !createIfNull)
        co_return row;
    bool created = false;
    QVariantMap made;
    try {
        made = co_await createChat(chat);
        created = true;
    } catch (const std::exception &) {
        // No ids, or another writer made the row meanwhile.
    }
    if (created)
        co_return made;
    co_return co_await model().byUuid(key);
}

QCoro::Task<QVariantMap> ImMessageAction::createChat(QVariantMap chat)
{
    for (const char *key : { "group_id", "user_id" }) {
        const QLatin1String k(key);
        if (!chat.contains(k) || chat.value(k).isNull())
            chat.insert(k, QString(QLatin1String("")));
    }
    const QString groupId = textOf(chat.value(QStringLiteral("group_id")));
    const QString userId = textOf(chat.value(QStringLiteral("user_id")));
    if (groupId.isEmpty() && userId.isEmpty())
        throw std::runtime_error("创建会话失败，缺少用户或群组信息");
    QString title = textOf(chat.value(QStringLiteral("name")));
    if (title.isEmpty())
        title = textOf(chat.value(QStringLiteral("title")));
    const QVariant remind = chat.value(QStringLiteral("remind"));
    const QVariant time = chat.value(QStringLiteral("time"));
    QVariantMap row {
        { QStringLiteral("uuid"), ChatLogic::getUUID(chat) },
        { QStringLiteral("user_id"), userId },
        { QStringLiteral("group_id"), groupId },
        { QStringLiteral("title"), title },
        { QStringLiteral("avatar"), textOf(chat.value(QStringLiteral("avatar"))) },
        { QStringLiteral("chat_type"),
            groupId.isEmpty() ? QStringLiteral("chat") : QStringLiteral("group") },
        { QStringLiteral("unread"),
            chat.value(QStringLiteral("unread")).metaType().id() == QMetaType::Bool
                    && chat.value(QStringLiteral("unread")).toBool()
                ? 1
                : 0 },
        { QStringLiteral("remind"),
            remind.metaType().id() == QMetaType::Bool && !remind.toBool() ? 0 : 1 },
        { QStringLiteral("show_nick"),
            chat.value(QStringLiteral("show_nick")).metaType().id() == QMetaType::Bool
                    && chat.value(QStringLiteral("show_nick")).toBool()
                ? 1
                : 0 },
        { QStringLiteral("updated_at"),
            textOf(time).isEmpty() ? MessageRecord::now() : textOf(time) },
    };
    co_await ImDb::open();
    co_await model().insert(row);
    co_return row;
}

QCoro::Task<> ImMessageAction::updateMessageData(QString uuid, QVariantMap fields)
{
    const bool open = co_await openSessionStore();
    if (!open)
        co_return;
    co_await message().updateByUuid(uuid, std::move(fields));
}

QCoro::Task<> ImMessageAction::updateChatData(QString chatKey, QVariantMap fields)
{
    const bool open = co_await openSessionStore();
    if (!open)
        co_return;
    co_await model().updateByUuid(chatKey, std::move(fields));
    chatData().remove(chatKey);
    if (MessagingHooks::queryChatList)
        co_await MessagingHooks::queryChatList();
}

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
    if (MessagingHooks::topChatKey && MessagingHooks::topChatKey() == key) {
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
    // The defaults: from the open chats too, no file, and a chat-list refresh.
    DeleteOptions options;
    co_await deleteMessage(std::move(uuid), std::move(options));
}

QCoro::Task<> ImMessageAction::refreshChatSummary(QVariantMap chat)
{
    co_await ImDb::open();
    const MessageModel::ChatWhere where = MessageModel::chatWhere(chat);
    const std::optional<DbRow> latest = co_await message().newestOf(where);
    QString key = textOf(chat.value(QStringLiteral("uuid")));
    if (key.isEmpty())
        key = ChatLogic::getUUID(chat);
    // The chat on top counts nothing unread, as when a message arrives in it (a recall or a
    // delete there must not bring back a badge for rows the reader has before him).
    const bool onTop = MessagingHooks::topChatKey && MessagingHooks::topChatKey() == key;
    const qint64 unread = onTop ? 0 : co_await message().countUnreadReceived(where);
    QVariantMap fields;
    if (!latest) {
        fields = ChatModel::emptySummaryFields();
    } else {
        QVariantMap copy = chat;
        copy.insert(QStringLiteral("count"), unread);
        copy.insert(QStringLiteral("unread"), unread > 0);
        copy.insert(QStringLiteral("time"), QString(QLatin1String("")));
        copy.insert(QStringLiteral("updated_at"), QString(QLatin1String("")));
        fields = ChatSummary::storedFields(ChatSummary::applyMessage(copy, *latest, false));
    }
    co_await model().updateByUuid(key, fields);
    chatData().remove(key);
}

void ImMessageAction::scheduleChatListRefresh(int delayMs)
{
    if (MessagingHooks::requestChatListRefresh)
        MessagingHooks::requestChatListRefresh(delayMs < 0 ? chatListRefreshDelayMs : delayMs);
}
