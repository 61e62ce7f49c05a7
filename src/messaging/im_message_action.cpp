#include "messaging/im_message_action.h"

#include "messaging/map_fields.h"

#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/chat_summary.h"
#include "messaging/db/im_db.h"
#include "messaging/incoming_batch.h"
#include "messaging/incoming_notifications.h"
#include "messaging/message_batcher.h"
#include "messaging/messaging_hooks.h"
#include "messaging/model/chat_model.h"
#include "messaging/model/chat_user_model.h"
#include "messaging/model/fail_message_model.h"
#include "messaging/model/group_chat_user_model.h"
#include "messaging/model/message_model.h"
#include "messaging/socket/socket_service.h"
#include "messaging/socket/subscribe_action.h"
#include "messaging/variant_text.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>

#include <sqlite3.h>

namespace {

using VariantText::textOf;

// Braced lists must stay out of co_await expressions (the compiler cannot keep their arrays in a
// coroutine frame), so column maps are built by this.
inline void kvInsert(QVariantMap &) { }

template<typename V, typename... R>
void kvInsert(QVariantMap &m, const char *key, const V &value, const R &...rest)
{
    m.insert(QLatin1String(key), QVariant::fromValue(value));
    kvInsert(m, rest...);
}

template<typename... T> QVariantMap kv(const T &...pairs)
{
    QVariantMap m;
    kvInsert(m, pairs...);
    return m;
}

QString nowText()
{
    return MessageRecord::now();
}

QTimer &resendTimer()
{
    static auto *timer = [] {
        auto *t = new QTimer();
        QObject::connect(t, &QTimer::timeout, [] { ImMessageAction::checkTimeoutMessage(); });
        return t;
    }();
    return *timer;
}

bool resendRunning = false;
// The id of the queue row the last resend check sent last.
qint64 resendCursor = 0;
MessageBatcher *batcher = nullptr;

// The stored-uuid read of the next batch of a burst, asked before this batch's write so that the
// next batch can be built while the database writes this one. Its answer lacks the rows of the
// batch written after it was asked (`before`).
struct IncomingPrefetch {
    QString userId;
    QStringList uuids;
    QSet<QString> before;
    QFuture<QList<DbRows>> answer;
};
std::optional<IncomingPrefetch> incomingPrefetch;

ImMessageAction::CallListener &callListener()
{
    static ImMessageAction::CallListener l;
    return l;
}

QCoro::Task<> runResponse(QVariantMap response)
{
    co_await detached(
        ImMessageAction::doResponse(std::move(response)), "im_message", "chat frame not handled");
}

QCoro::Task<> runSubscribed()
{
    co_await detached(ImMessageAction::onChatSubscribed(), "im_message", "chat subscription");
}

QCoro::Task<> runSaveAuthor(bool group, QVariantMap author)
{
    if (ImMessageAction::sessionUserId().isEmpty())
        co_return;
    try {
        if (group)
            co_await ImMessageAction::groupUserModel().save(std::move(author));
        else
            co_await ImMessageAction::userModel().save(std::move(author));
    } catch (...) {
        // A display name that could not be stored is stored with the next message.
    }
}

QVariantMap decodeMap(const QVariant &value, bool *failed, QString *error)
{
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &e);
    if (e.error != QJsonParseError::NoError || !doc.isObject()) {
        *failed = true;
        *error = e.error != QJsonParseError::NoError ? e.errorString()
                                                     : QStringLiteral("not a JSON object");
        return {};
    }
    *failed = false;
    return doc.object().toVariantMap();
}

int stored(MessageStatus status)
{
    return MessageRecord::storedStatus(status);
}

QCoro::Task<> dropQueueRow(QString uuid)
{
    co_await ImMessageAction::deleteFailMessage(std::move(uuid));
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
    installHooks();
    SubscribeAction::add([] { runSubscribed(); });
}

QCoro::Task<> ImMessageAction::onChatSubscribed()
{
    qInfo("==============订阅聊天消息成功================");
    SocketService::addMessageListener(QStringLiteral("chat"), [](const SocketMessage &frame) {
        QVariantMap data = isMap(frame.data) ? frame.data.toMap() : QVariantMap();
        // Messages are taken at once; delivery responses need the database.
        if (!data.isEmpty() && !ImMessageAction::takeIncoming(data))
            runResponse(std::move(data));
    });
    resendTimer().stop();
    detached(checkTimeoutMessage(), "im_message", "resend check");
    resendTimer().start(resendIntervalMs);
    if (MessagingHooks::offlineSync)
        co_await MessagingHooks::offlineSync(true);
}

void ImMessageAction::dispose()
{
    resendTimer().stop();
    incomingPrefetch.reset();
    if (batcher) {
        batcher->dispose();
        batcher->deleteLater();
        batcher = nullptr;
    }
    recalledMessageIds().clear();
    storedAuthors().clear();
    // The next user's chats must not be matched against this user's summaries.
    chatData().clear();
    disposeChatState();
    beginLoginSession();
    resendRunning = false;
    resendCursor = 0;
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

// --- Incoming --------------------------------------------------------------------------------

QSet<QString> &ImMessageAction::recalledMessageIds()
{
    static QSet<QString> s;
    return s;
}

QSet<QString> &ImMessageAction::storedAuthors()
{
    static QSet<QString> s;
    return s;
}

QHash<QString, QVariantMap> &ImMessageAction::chatData()
{
    static QHash<QString, QVariantMap> h;
    return h;
}

MessageBatcher &ImMessageAction::messageBatcher()
{
    if (!batcher) {
        batcher = new MessageBatcher([](QList<QVariantMap> batch) {
            return ImMessageAction::saveIncomingMessages(std::move(batch));
        });
    }
    return *batcher;
}

QCoro::Task<> ImMessageAction::update(QVariantMap message)
{
    if (takeIncoming(message))
        co_return;
    co_await doResponse(std::move(message));
}

namespace {
// What taking a frame reads of it, in the map's order.
enum TakenField : size_t { tGroupId, tType, tUserId, tUuid, takenFieldCount };
using TakenFields = MapFields<takenFieldCount>;
constexpr TakenFields::Names takenFieldNames { "group_id", "type", "user_id", "uuid" };
static_assert(TakenFields::inMapOrder(takenFieldNames));
} // namespace

bool ImMessageAction::takeIncoming(QVariantMap &message)
{
    // Every frame of a burst comes through here: its fields are found in one walk.
    const TakenFields f(message, takenFieldNames);
    const QString type = textOf(f.value(tType));
    const QString uuid = textOf(f.value(tUuid));
    const bool noGroup = f.value(tGroupId).isNull();
    const bool noUser = f.value(tUserId).isNull();
    if (noGroup)
        message.insert(QStringLiteral("group_id"), QString(QLatin1String("")));
    if (noUser)
        message.insert(QStringLiteral("user_id"), QString(QLatin1String("")));
    if (type == QLatin1String("response"))
        return false;
    acknowledge(uuid, type);
    if (type == QLatin1String("call"))
        callWakeup(message);
    else
        enqueueIncomingMessage(message);
    return true;
}

void ImMessageAction::acknowledge(const QString &uuid, const QString &type)
{
    if (uuid.isEmpty() || type.isEmpty() || type == QLatin1String("error"))
        return;
    // On an open socket without waiting (a burst acknowledges thousands); else the sending road
    // waits for the reconnect.
    // The fields of a "received" frame in their order, as chatFrameFields writes them.
    const FrameFields fields { { QStringLiteral("action"), QStringLiteral("received") },
        { QStringLiteral("uuid"), uuid }, { QStringLiteral("type"), type } };
    if (!SocketService::sendWhenOpen(
            SocketMessage(QStringLiteral("chat"), QVariant::fromValue(fields))))
        detached(sendReceived(uuid, type), "im_message", "acknowledgement");
}

void ImMessageAction::enqueueIncomingMessage(const QVariantMap &message)
{
    messageBatcher().add(QVariantMap(message));
}

QVariantMap &ImMessageAction::formatData(QVariantMap &message, bool save)
{
    bool failed = false;
    QString error;
    QVariant user = message.value(QStringLiteral("user"));
    if (user.metaType().id() == QMetaType::QString) {
        const QVariantMap decoded = decodeMap(user, &failed, &error);
        if (failed)
            qWarning("消息中用户信息转换出错 %s", qPrintable(error));
        else
            user = decoded;
    }
    const QString groupId = textOf(message.value(QStringLiteral("group_id")));
    if (isMap(user)) {
        const QVariantMap u = user.toMap();
        const QString name = textOf(u.value(QStringLiteral("name")));
        const QString avatar = textOf(u.value(QStringLiteral("avatar")));
        message.insert(QStringLiteral("name"), name);
        message.insert(QStringLiteral("avatar"), avatar);
        QVariantMap author { { QStringLiteral("user_id"),
                                 message.value(QStringLiteral("send_user_id")) },
            { QStringLiteral("name"), name }, { QStringLiteral("avatar"), avatar } };
        if (!groupId.isEmpty())
            author.insert(QStringLiteral("group_id"), groupId);
        if (save)
            runSaveAuthor(!groupId.isEmpty(), author);
        else
            message.insert(QStringLiteral("user"), author);
    }
    if (!groupId.isEmpty()) {
        QVariant group = message.value(QStringLiteral("group"));
        if (group.metaType().id() == QMetaType::QString) {
            const QVariantMap decoded = decodeMap(group, &failed, &error);
            if (failed)
                qWarning("消息中群信息转换出错 %s", qPrintable(error));
            else
                group = decoded;
        }
        if (isMap(group)) {
            const QVariantMap g = group.toMap();
            message.insert(QStringLiteral("name"), textOf(g.value(QStringLiteral("name"))));
            message.insert(QStringLiteral("avatar"), textOf(g.value(QStringLiteral("avatar"))));
        }
    }
    return message;
}

QCoro::Task<> ImMessageAction::saveIncomingMessages(QList<QVariantMap> batch)
{
    if (batch.isEmpty())
        co_return;
    const QString userId = sessionUserId();
    if (userId.isEmpty()) {
        qInfo("[im_message] nobody is signed in: %lld incoming messages not stored",
            qlonglong(batch.size()));
        co_return;
    }
    // More batches of the same burst follow: this one's writes may wait for their commit.
    const bool hold = batcher && batcher->holdsCommit();
    try {
        co_await storeIncomingBatch(std::move(batch), userId, hold);
    } catch (...) {
        // Summaries and authors of this batch, and of the burst's held ones, may not be stored.
        chatData().clear();
        storedAuthors().clear();
        incomingPrefetch.reset();
        throw;
    }
}

QCoro::Task<> ImMessageAction::storeIncomingBatch(
    QList<QVariantMap> batch, QString userId, bool hold)
{
    // What needs no database is done first: the write of the batch before runs meanwhile.
    IncomingPrepared prepared = IncomingBatch::prepare(batch, recalledMessageIds());
    if (prepared.uuids.isEmpty()) {
        if (!hold)
            co_await ImDb::commitHeld();
        co_return;
    }
    // Summaries made earlier stay in memory; the others are read with the stored uuids, in one
    // request.
    QStringList uncached;
    for (const QString &key : std::as_const(prepared.chatKeys)) {
        if (!chatData().contains(key))
            uncached.append(key);
    }
    IncomingLookup found;
    std::optional<IncomingPrefetch> early = std::exchange(incomingPrefetch, std::nullopt);
    if (early && early->userId == userId && early->uuids == prepared.uuids && uncached.isEmpty()) {
        QCoro::Task<IncomingLookup> reading = IncomingBatch::finishLookup(early->answer);
        found = co_await reading;
        for (const QString &uuid : std::as_const(prepared.uuids)) {
            if (early->before.contains(uuid))
                found.stored.insert(uuid);
        }
    } else {
        QCoro::Task<IncomingLookup> reading = IncomingBatch::lookup(prepared.uuids, uncached);
        found = co_await reading;
    }
    // The cached summaries of the batch's chats are taken out, so that the batch updates them
    // without a copy; they come back with the summaries after the batch.
    QHash<QString, QVariantMap> known = std::move(found.chats);
    for (const QString &key : std::as_const(prepared.chatKeys)) {
        auto cached = chatData().find(key);
        if (cached == chatData().end())
            continue;
        known.insert(key, std::move(cached.value()));
        chatData().erase(cached);
    }

    if (hold) {
        // The next batch's read is asked now: it is answered while this batch is built, and
        // before this batch's write. What this batch is about to write counts as stored for it.
        const QList<QVariantMap> next = batcher->nextBatch();
        if (!next.isEmpty()) {
            IncomingPrefetch p;
            p.userId = userId;
            p.uuids = IncomingBatch::candidates(next, recalledMessageIds());
            for (const IncomingPrepared::Message &m : std::as_const(prepared.messages)) {
                if (!found.stored.contains(m.uuid))
                    p.before.insert(m.uuid);
            }
            p.answer = IncomingBatch::startLookup(p.uuids, {});
            incomingPrefetch = std::move(p);
        }
    }

    // Every saved copy only for a listener of the batches; the notifications need one per chat.
    const bool allNotices = bool(MessagingHooks::incomingBatchStored);
    const IncomingRows rows = IncomingBatch::build(std::move(prepared), found.stored,
        std::move(known), nowText(), storedAuthors(), allNotices);
    // Another user signed in while this batch was read: it belongs to nobody now.
    const bool userChanged = sessionUserId() != userId;
    if (rows.messages.isEmpty() || userChanged) {
        if (userChanged)
            qInfo("[im_message] the user changed: %lld incoming messages not stored",
                qlonglong(rows.messages.size()));
        else
            chatData().insert(rows.summaries); // untouched: nothing was new
        if (!hold)
            co_await ImDb::commitHeld();
        co_return;
    }
    chatData().insert(rows.summaries);
    QList<DbBatch> writes = IncomingBatch::writes(rows);
    if (hold) {
        // Later requests see the rows at once; the burst's last batch commits them all.
        ImDb::holdBatches(std::move(writes));
    } else {
        QCoro::Task<QList<DbBatchResults>> writing = ImDb::writeBatches(std::move(writes));
        co_await writing;
    }
    storedAuthors().unite(rows.authors);

    scheduleChatListRefresh(chatListRefreshDelayMs);
    if (MessagingHooks::reloadOpenChat && MessagingHooks::topChatKey
        && !MessagingHooks::topChatKey().isEmpty())
        co_await MessagingHooks::reloadOpenChat();
    const auto currentChat = [](const QString &key) -> std::optional<QVariantMap> {
        auto it = chatData().constFind(key);
        if (it == chatData().cend())
            return std::nullopt;
        return it.value();
    };
    const QString topChat = MessagingHooks::topChatKey ? MessagingHooks::topChatKey() : QString();
    if (allNotices) {
        QVariantList copies;
        copies.reserve(rows.notices.size());
        for (const QVariantMap &n : rows.notices)
            copies.append(n);
        IncomingNotifications::notifyIncomingMessages(copies, topChat, currentChat);
    } else {
        IncomingNotifications::notifyPicked(
            rows.alertKeys, [&rows](qsizetype i) { return rows.alertCopy(i); }, topChat,
            currentChat);
    }
    if (MessagingHooks::incomingBatchStored)
        MessagingHooks::incomingBatchStored(rows.notices);
}

// --- Delivery responses ------------------------------------------------------------------------

std::optional<int> ImMessageAction::responseStatus(const QString &kind, int current)
{
    const int read = stored(MessageStatus::read);
    const int delivered = stored(MessageStatus::unread);
    if (kind == QLatin1String("send"))
        return current == read ? std::nullopt : std::optional<int>(delivered);
    if (kind == QLatin1String("read"))
        return read;
    if (kind == QLatin1String("fail"))
        return stored(MessageStatus::error);
    if (current == delivered || current == read)
        return std::nullopt;
    return stored(MessageStatus::sending);
}

QCoro::Task<> ImMessageAction::doResponse(QVariantMap response)
{
    if (sessionUserId().isEmpty())
        co_return;
    co_await ImDb::open();
    const QString kind = textOf(response.value(QStringLiteral("data")));
    const QString uuid = textOf(response.value(QStringLiteral("uuid")));
    if (kind == QLatin1String("fail") && callListener().sendFailed
        && callListener().sendFailed(uuid))
        co_return;
    if (kind == QLatin1String("recall")) {
        recalledMessageIds().insert(uuid);
        co_await deleteMessage(uuid);
        co_return;
    }
    if (kind == QLatin1String("chat-arrived")) {
        detached(dropQueueRow(uuid), "im_message", "queue row not removed");
        co_return;
    }
    if (kind == QLatin1String("chat-read")) {
        co_await applyConversationRead(response);
        co_return;
    }
    const std::optional<DbRow> row = co_await message().rawByUuid(uuid);
    if (!row)
        co_return;
    if (kind == QLatin1String("read"))
        co_await sendReceived(uuid, textOf(response.value(QStringLiteral("type"))));
    const int current = int(ChatSummary::toInt(row->value(QStringLiteral("status")), 0));
    const std::optional<int> next = responseStatus(kind, current);
    if (!next || *next == current)
        co_return;
    const QString key = ChatLogic::getUUID(*row);
    const std::optional<DbRow> summary = co_await model().rawByUuid(key);
    co_await updateMessageData(uuid, kv("status", *next));
    if (MessagingHooks::updateOpenChatMessage)
        MessagingHooks::updateOpenChatMessage(uuid,
            { { QStringLiteral("status"),
                QVariant::fromValue(MessageRecord::statusFromStored(*next)) } });
    if (summary
        && textOf(summary->value(QStringLiteral("time")))
            == textOf(row->value(QStringLiteral("time")))) {
        co_await model().updateByUuid(key, kv("status", *next));
        chatData().remove(key);
    }
    scheduleChatListRefresh(localEditRefreshDelayMs);
}

QCoro::Task<> ImMessageAction::sendReceived(QString uuid, QString type)
{
    if (uuid.isEmpty() || type.isEmpty() || type == QLatin1String("error"))
        co_return;
    try {
        co_await sendSocketMessage(
            kv("action", QStringLiteral("received"), "uuid", uuid, "type", type), false);
    } catch (...) {
        // Not retried: the server sends the frame again.
    }
}

QCoro::Task<> ImMessageAction::applyConversationRead(QVariantMap response)
{
    if (sessionUserId().isEmpty())
        co_return;
    co_await ImDb::open();
    QVariantMap chat { { QStringLiteral("group_id"),
                           textOf(response.value(QStringLiteral("group_id"))) },
        { QStringLiteral("user_id"), textOf(response.value(QStringLiteral("user_id"))) } };
    const QString key = ChatLogic::getUUID(chat);
    const std::optional<DbRow> row = co_await model().rawByUuid(key);
    if (!row)
        co_return;
    co_await message().markChatRead(MessageModel::chatWhere(*row));
    co_await model().clearUnread(key);
    // The next batch reads the summary as it is now stored.
    chatData().remove(key);
    scheduleChatListRefresh(localEditRefreshDelayMs);
}

// --- Sending -----------------------------------------------------------------------------------

FrameFields ImMessageAction::chatFrameFields(const QVariantMap &m)
{
    const QString action = textOf(m.value(QStringLiteral("action")));
    static const QStringList received { QStringLiteral("action"), QStringLiteral("uuid"),
        QStringLiteral("type") };
    static const QStringList read { QStringLiteral("action"), QStringLiteral("uuid"),
        QStringLiteral("user_id"), QStringLiteral("group_id") };
    static const QStringList chatWide { QStringLiteral("action"), QStringLiteral("user_id"),
        QStringLiteral("group_id"), QStringLiteral("uuid") };
    static const QStringList messageOrder { QStringLiteral("type"), QStringLiteral("data"),
        QStringLiteral("action"), QStringLiteral("uuid"), QStringLiteral("user_id"),
        QStringLiteral("group_id"), QStringLiteral("flag") };
    if (action == QLatin1String("received"))
        return FrameJson::ordered(m, received);
    if (action == QLatin1String("read"))
        return FrameJson::ordered(m, read);
    if (action == QLatin1String("chat-read") || action == QLatin1String("recall"))
        return FrameJson::ordered(m, chatWide);
    return FrameJson::ordered(m, messageOrder);
}

QCoro::Task<> ImMessageAction::send(
    QVariantMap message, QVariantMap chat, CustomerSend customerSend)
{
    if (sessionUserId().isEmpty()) {
        qInfo("[im_message] nobody is signed in: message not sent");
        co_return;
    }
    const bool isCall = textOf(message.value(QStringLiteral("type"))) == QLatin1String("call");
    if (!isCall) {
        bool created = true;
        bool failedHard = false;
        QString error;
        try {
            co_await ImDb::open();
            const QString uuid = textOf(message.value(QStringLiteral("uuid")));
            std::optional<DbRow> row;
            if (!uuid.isEmpty())
                row = co_await ImMessageAction::message().rawByUuid(uuid);
            if (row) {
                co_await updateMessageData(uuid, kv("status", stored(MessageStatus::sending)));
                if (MessagingHooks::updateOpenChatMessage)
                    MessagingHooks::updateOpenChatMessage(uuid,
                        { { QStringLiteral("status"),
                            QVariant::fromValue(MessageStatus::sending) } });
            } else {
                try {
                    co_await createMessage(message, chat);
                } catch (const DbError &e) {
                    // Two sends of one new message: the second finds the uuid taken and ends.
                    if (e.code() != SQLITE_CONSTRAINT)
                        throw;
                    created = false;
                }
            }
        } catch (const std::exception &e) {
            failedHard = true;
            error = QString::fromUtf8(e.what());
        }
        if (failedHard) {
            UI::dialog(lg(QStringLiteral("Message creation failed")));
            qWarning("============消息创建失败===================== %s", qPrintable(error));
            co_return;
        }
        if (!created)
            co_return;
    }
    QString sendError;
    bool sendFailed = false;
    try {
        if (customerSend)
            customerSend(message);
        else
            co_await sendSocketMessage(message);
    } catch (const std::exception &e) {
        sendFailed = true;
        sendError = QString::fromUtf8(e.what());
    }
    if (!sendFailed)
        co_return;
    qWarning("=============================发送聊天消息出错======================== %s",
        qPrintable(sendError));
    try {
        co_await updateMessageData(textOf(message.value(QStringLiteral("uuid"))),
            kv("status", stored(MessageStatus::error)));
    } catch (const std::exception &e) {
        qWarning("[im_message] failed status not stored: %s", e.what());
    }
}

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
    const QString now = nowText();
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
        { QStringLiteral("updated_at"), textOf(time).isEmpty() ? nowText() : textOf(time) },
    };
    co_await ImDb::open();
    co_await model().insert(row);
    co_return row;
}

QCoro::Task<> ImMessageAction::sendSocketMessage(QVariantMap message, bool saveFailTask)
{
    if (saveFailTask)
        co_await saveFailMessage(message);
    const SocketMessage frame(
        QStringLiteral("chat"), QVariant::fromValue(chatFrameFields(message)));
    co_await SocketService::send(frame);
}

QCoro::Task<> ImMessageAction::saveFailMessage(QVariantMap message)
{
    if (sessionUserId().isEmpty())
        co_return;
    co_await ImDb::open();
    const QString uuid = textOf(message.value(QStringLiteral("uuid")));
    const QString json
        = QString::fromUtf8(FrameJson::write(QVariant::fromValue(chatFrameFields(message))));
    co_await fail().store(uuid, json, nowText());
}

QCoro::Task<qint64> ImMessageAction::deleteFailMessage(QString uuid)
{
    if (sessionUserId().isEmpty())
        co_return 0;
    co_await ImDb::open();
    const std::optional<qint64> n = co_await fail().deleteByUuid(uuid);
    co_return n.value_or(0);
}

QCoro::Task<> ImMessageAction::checkTimeoutMessage()
{
    if (resendRunning || !SocketService::isOpen() || sessionUserId().isEmpty())
        co_return;
    resendRunning = true;
    QString error;
    try {
        co_await ImDb::open();
        const DbRows queued = co_await fail().resendWindow(resendCursor, resendWindow);
        for (const DbRow &row : queued) {
            const QVariant id = row.value(QStringLiteral("id"));
            QJsonParseError parse;
            const QJsonDocument doc = QJsonDocument::fromJson(
                textOf(row.value(QStringLiteral("message"))).toUtf8(), &parse);
            if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
                qWarning(
                    "[im_message] 待发送消息无法解析，已删除 (id %s)", qPrintable(id.toString()));
                co_await fail().deleteById(id);
                continue;
            }
            const SocketMessage frame(QStringLiteral("chat"),
                QVariant::fromValue(chatFrameFields(doc.object().toVariantMap())));
            co_await SocketService::send(frame);
            resendCursor = id.toLongLong();
        }
        const QString cutoff = QDateTime::currentDateTime()
                                   .addSecs(-stuckMessageAgeSecs)
                                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const DbRows stuck = co_await message().stuckSending(cutoff, resendWindow);
        for (const DbRow &row : stuck)
            co_await sendMessage(row);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        if (error.isEmpty())
            error = QStringLiteral("error");
    }
    if (!error.isEmpty())
        qWarning("发送失败任务出错 %s", qPrintable(error));
    resendRunning = false;
}

QCoro::Task<> ImMessageAction::sendMessage(QVariantMap row)
{
    const QString type = textOf(row.value(QStringLiteral("msg_type")));
    if (MessageRecord::isMediaType(MessageRecord::typeFromString(type))) {
        if (MessagingHooks::sendFileMessage)
            co_await MessagingHooks::sendFileMessage(row);
        else
            qWarning("[im_message] file message %s waits for the file sending",
                qPrintable(textOf(row.value(QStringLiteral("uuid")))));
        co_return;
    }
    co_await send(kv("flag", QStringLiteral("chat"), "uuid", row.value(QStringLiteral("uuid")),
        "user_id", textOf(row.value(QStringLiteral("user_id"))), "group_id",
        textOf(row.value(QStringLiteral("group_id"))), "data",
        textOf(row.value(QStringLiteral("content"))), "type", type, "action",
        QStringLiteral("send")));
}

QCoro::Task<> ImMessageAction::reSendMessage(QVariantMap message)
{
    if (sessionUserId().isEmpty())
        co_return;
    co_await ImDb::open();
    const std::optional<DbRow> row = co_await ImMessageAction::message().rawByUuid(
        textOf(message.value(QStringLiteral("uuid"))));
    if (row)
        detached(sendMessage(*row), "im_message", "resend");
}

QCoro::Task<> ImMessageAction::updateMessageData(QString uuid, QVariantMap fields)
{
    if (sessionUserId().isEmpty())
        co_return;
    co_await ImDb::open();
    co_await message().updateByUuid(uuid, std::move(fields));
}

QCoro::Task<> ImMessageAction::updateChatData(QString chatKey, QVariantMap fields)
{
    if (sessionUserId().isEmpty())
        co_return;
    co_await ImDb::open();
    co_await model().updateByUuid(chatKey, std::move(fields));
    chatData().remove(chatKey);
    if (MessagingHooks::queryChatList)
        co_await MessagingHooks::queryChatList();
}

QCoro::Task<QVariantList> ImMessageAction::queryLastMessage(QVariantMap chat, QVariantList loaded)
{
    if (sessionUserId().isEmpty())
        co_return QVariantList();
    co_await ImDb::open();
    const QVariantMap newest = loaded.isEmpty() ? QVariantMap() : loaded.first().toMap();
    const qint64 refId = ChatSummary::toInt(newest.value(QStringLiteral("id")), 0);
    const QString refTime = textOf(newest.value(QStringLiteral("time")));
    const DbRows rows = co_await message().newerThan(MessageModel::chatWhere(chat), refTime, refId);
    const QString key = ChatLogic::getUUID(chat);
    if (MessagingHooks::topChatKey && MessagingHooks::topChatKey() == key) {
        detached(updateChatData(key,
                     { { QStringLiteral("count"), 0 }, { QStringLiteral("unread"), 0 },
                         { QStringLiteral("refreshed_at"), nowText() } }),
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
    const qint64 unread = co_await message().countUnreadReceived(where);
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
    QString key = textOf(chat.value(QStringLiteral("uuid")));
    if (key.isEmpty())
        key = ChatLogic::getUUID(chat);
    co_await model().updateByUuid(key, fields);
    chatData().remove(key);
}

void ImMessageAction::scheduleChatListRefresh(int delayMs)
{
    if (MessagingHooks::requestChatListRefresh)
        MessagingHooks::requestChatListRefresh(delayMs < 0 ? chatListRefreshDelayMs : delayMs);
}

bool ImMessageAction::isResendTimerActive()
{
    return resendTimer().isActive();
}

bool ImMessageAction::isResendRunning()
{
    return resendRunning;
}

void ImMessageAction::setCallListener(CallListener listener)
{
    callListener() = std::move(listener);
}

void ImMessageAction::callWakeup(const QVariantMap &message)
{
    if (callListener().signal)
        callListener().signal(message);
}
