// Offline and history sync: the conversation list and pages of older messages fetched over REST,
// decrypted and decoded off the UI thread, and stored for the user who asked for them.
#include "foundation/api/chat_api.h"

#include "foundation/async_single_flight.h"
#include "foundation/console.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/quil_encrypt.h"
#include "messaging/chat_history_page_request.h"
#include "messaging/chat_logic.h"
#include "messaging/chat_summary.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/incoming_batch.h"
#include "messaging/message_batcher.h"
#include "messaging/model/message_model.h"
#include "messaging/socket/socket_service.h"
#include "messaging/variant_text.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <memory>

using VariantText::textOf;

namespace {

std::unique_ptr<AsyncSingleFlight<>> &flight()
{
    static std::unique_ptr<AsyncSingleFlight<>> f = std::make_unique<AsyncSingleFlight<>>();
    return f;
}

std::optional<QElapsedTimer> &lastSuccess()
{
    static std::optional<QElapsedTimer> t;
    return t;
}

QSet<QString> &fullySynced()
{
    static QSet<QString> s;
    return s;
}

QHash<QString, quint64> &clearCounts()
{
    static QHash<QString, quint64> counts;
    return counts;
}

// Per chat key: how far down the service's pages have been merged since the chat's first page.
QHash<QString, ImMessageAction::HistoryFrontier> &frontiers()
{
    static QHash<QString, ImMessageAction::HistoryFrontier> f;
    return f;
}

// The oldest message of a page: its smallest server id and the earliest time of its messages.
// Receipts carry neither.
std::optional<ImMessageAction::HistoryFrontier> pageBottom(const QVariantList &entries)
{
    std::optional<ImMessageAction::HistoryFrontier> bottom;
    for (const QVariant &item : entries) {
        const QVariantMap e = item.toMap();
        const qint64 id = ChatSummary::toInt(e.value(QStringLiteral("id")), 0);
        if (id <= 0 || textOf(e.value(QStringLiteral("type"))) == QLatin1String("response"))
            continue;
        const QString time = textOf(e.value(QStringLiteral("time")));
        if (!bottom)
            bottom = ImMessageAction::HistoryFrontier { id, time };
        bottom->beforeId = std::min(bottom->beforeId, id);
        if (!time.isEmpty() && (bottom->time.isEmpty() || time < bottom->time))
            bottom->time = time;
    }
    return bottom;
}

bool isOwner(const QString &owner)
{
    return !owner.isEmpty() && owner == ImMessageAction::sessionUserId();
}

bool truthy(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    if (v.metaType().id() == QMetaType::QString)
        return v.toString() == QLatin1String("1") || v.toString() == QLatin1String("true");
    return v.isValid() && !v.isNull() && v.toDouble() == 1.0;
}

bool falsy(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::Bool)
        return !v.toBool();
    if (v.metaType().id() == QMetaType::QString)
        return v.toString() == QLatin1String("0") || v.toString() == QLatin1String("false");
    return v.isValid() && !v.isNull() && v.toDouble() == 0.0;
}

int stored(MessageStatus status)
{
    return MessageRecord::storedStatus(status);
}

bool isMap(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QVariantMap;
}

QString orNow(const QString &text)
{
    return text.isEmpty() ? MessageRecord::now() : text;
}

void finishOfflineSyncStatus()
{
    if (SocketService::appStatus() == AppStatus::receiving)
        SocketService::setAppStatus(
            SocketService::isOpen() ? AppStatus::normal : AppStatus::connecting);
}

// The list inside a sync answer's data; empty for anything but the encrypted form of a list.
QCoro::Task<QVariantList> decodeAnswer(QVariant data)
{
    if (!isMap(data))
        co_return QVariantList();
    const QVariantMap parts = data.toMap();
    for (const char *key : { "key", "iv", "encrypted" }) {
        if (parts.value(QLatin1String(key)).metaType().id() != QMetaType::QString)
            co_return QVariantList();
    }
    QCoro::Task<QVariant> decoding = QuilEncrypt::decodeBatchInBackground(parts);
    const QVariant decoded = co_await decoding;
    if (decoded.metaType().id() != QMetaType::QVariantList)
        co_return QVariantList();
    co_return decoded.toList();
}

// The entries of one sync answer for `owner`; none when another user signed in meanwhile (the
// answer is then neither decrypted nor stored: it was made for the keys of the one who left).
QCoro::Task<std::optional<QVariantList>> fetchFor(Form request, QString owner)
{
    const ResponseMap answer = co_await ChatApi::offlineMessage(std::move(request));
    if (!isOwner(owner))
        co_return std::nullopt;
    QVariantList entries = co_await decodeAnswer(answer.data());
    if (!isOwner(owner))
        co_return std::nullopt;
    co_return entries;
}

QCoro::Task<bool> syncConversationSummaries(QString owner)
{
    if (!isOwner(owner))
        co_return false;
    Form request { { QStringLiteral("mode"), QStringLiteral("conversations") },
        { QStringLiteral("sync_version"), 2 } };
    const std::optional<QVariantList> fetched = co_await fetchFor(request, owner);
    if (!fetched)
        co_return false;
    const QVariantList &entries = *fetched;
    if (entries.isEmpty())
        co_return true;
    const bool stored = co_await ImMessageAction::saveConversations(entries, owner);
    if (!stored || !isOwner(owner))
        co_return false;
    ImMessageAction::scheduleChatListRefresh(ImMessageAction::chatListRefreshDelayMs);
    co_return true;
}

QCoro::Task<> runOfflineMessageSync(QString owner)
{
    SocketService::setAppStatus(AppStatus::receiving);
    try {
        const bool ok = co_await syncConversationSummaries(owner);
        if (ok && isOwner(owner)) {
            lastSuccess().emplace();
            lastSuccess()->start();
        }
    } catch (const std::exception &e) {
        qWarning("[im_message] conversation sync failed: %s", e.what());
    } catch (...) {
        qWarning("[im_message] conversation sync failed");
    }
    // A sync of a user who left leaves the next one's status alone.
    if (isOwner(owner))
        finishOfflineSyncStatus();
}

// The 17 values of a conversation row, in the statement's column order.
std::optional<DbValues> conversationRow(const QVariantMap &e, const QString &now)
{
    QString type = textOf(e.value(QStringLiteral("msg_type")));
    if (type.isEmpty())
        type = textOf(e.value(QStringLiteral("type")));
    if (type == QLatin1String("response"))
        return std::nullopt;
    const QString key = ChatLogic::getUUID(e);
    if (key.isEmpty() || key == QLatin1String("_"))
        return std::nullopt;
    const QString groupId = textOf(e.value(QStringLiteral("group_id")));
    QString chatType = textOf(e.value(QStringLiteral("chat_type")));
    if (chatType.isEmpty())
        chatType = groupId.isEmpty() ? QStringLiteral("chat") : QStringLiteral("group");
    const QVariant status = e.value(QStringLiteral("status"));
    QString time = textOf(e.value(QStringLiteral("time")));
    if (time.isEmpty())
        time = textOf(e.value(QStringLiteral("updated_at")));
    QString updated = textOf(e.value(QStringLiteral("updated_at")));
    return DbValues { key, textOf(e.value(QStringLiteral("user_id"))), groupId,
        textOf(e.value(QStringLiteral("title"))), textOf(e.value(QStringLiteral("avatar"))),
        chatType, truthy(e.value(QStringLiteral("unread"))) ? 1 : 0,
        falsy(e.value(QStringLiteral("remind"))) ? 0 : 1,
        truthy(e.value(QStringLiteral("show_nick"))) ? 1 : 0,
        truthy(e.value(QStringLiteral("is_top"))) ? 1 : 0,
        ChatSummary::toInt(e.value(QStringLiteral("unread_count")), 0),
        textOf(e.value(QStringLiteral("content"))), type,
        textOf(e.value(QStringLiteral("send_user_id"))),
        status.isValid() && !status.isNull()
            ? ChatSummary::storedStatus(status, stored(MessageStatus::finish))
            : stored(MessageStatus::finish),
        time.isEmpty() ? now : time, updated.isEmpty() ? now : updated };
}

// A summary stored from a message newer than the answer's last one (one that came over the
// socket while the answer was made and decoded) keeps its last message and counts. Times count
// whole seconds: of the same second, a stored last message other than the answer's is kept too,
// since a line that came over the socket meanwhile may share the second of the answer's.
// The place of `time` in a conversation row.
constexpr qsizetype conversationTimeColumn = 15;
#define CORVALIN_ROW_KEEPS                                                                         \
    "CASE WHEN COALESCE(chat_list.time,'') > excluded.time OR (COALESCE(chat_list.time,'') = "     \
    "excluded.time AND (COALESCE(chat_list.content,'') <> COALESCE(excluded.content,'') OR "       \
    "COALESCE(chat_list.send_user_id,'') <> COALESCE(excluded.send_user_id,''))) THEN "
constexpr SqlText upsertConversation
    = "INSERT INTO chat_list (uuid,user_id,group_id,title,avatar,chat_type,unread,remind,"
      "show_nick,is_top,count,content,msg_type,send_user_id,status,time,updated_at) "
      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(uuid) DO UPDATE SET "
      "user_id=excluded.user_id,group_id=excluded.group_id,title=excluded.title,"
      "avatar=excluded.avatar,chat_type=excluded.chat_type,remind=excluded.remind,"
      "show_nick=excluded.show_nick,is_top=excluded.is_top,"
      "unread=" CORVALIN_ROW_KEEPS "chat_list.unread ELSE excluded.unread END,"
      "count=" CORVALIN_ROW_KEEPS "chat_list.count ELSE excluded.count END,"
      "content=" CORVALIN_ROW_KEEPS "chat_list.content ELSE excluded.content END,"
      "msg_type=" CORVALIN_ROW_KEEPS "chat_list.msg_type ELSE excluded.msg_type END,"
      "send_user_id=" CORVALIN_ROW_KEEPS "chat_list.send_user_id ELSE excluded.send_user_id END,"
      "status=" CORVALIN_ROW_KEEPS "chat_list.status ELSE excluded.status END,"
      "updated_at=" CORVALIN_ROW_KEEPS "chat_list.updated_at ELSE excluded.updated_at END,"
      "time=" CORVALIN_ROW_KEEPS "chat_list.time ELSE excluded.time END";
#undef CORVALIN_ROW_KEEPS

// A message already stored keeps what it has, but one stored from the socket learns its server
// id, so that paging can go on below it.
// A message deleted on this device while its page was on the way stays deleted: the check runs in
// the insert itself, after any delete queued before it.
constexpr SqlText insertHistoryMessage
    = "INSERT INTO message_list (server_id,uuid,user_id,group_id,quote_id,send_user_id,content,"
      "msg_type,action,status,time,created_at) SELECT ?,?,?,?,?,?,?,?,?,?,?,? "
      "WHERE NOT EXISTS (SELECT 1 FROM deleted_message WHERE uuid = ?2) "
      "ON CONFLICT(uuid) DO UPDATE SET server_id=excluded.server_id "
      "WHERE COALESCE(message_list.server_id, 0) = 0 AND excluded.server_id > 0";
constexpr SqlText updateStatus = "UPDATE message_list SET status=? WHERE uuid=?";
constexpr SqlText deleteByUuid = "DELETE FROM message_list WHERE uuid=?";
constexpr SqlText insertChat
    = "INSERT INTO chat_list (uuid,user_id,group_id,title,avatar,chat_type,unread,remind,"
      "show_nick,updated_at) VALUES (?,?,?,?,?,?,?,?,?,?)";
constexpr SqlText renameChat = "UPDATE chat_list SET title=?,avatar=? WHERE uuid=?";
constexpr SqlText insertMember
    = "INSERT INTO group_chat_user (flag,group_id,user_id,name,avatar) VALUES (?,?,?,?,?)";
constexpr SqlText insertChatUser = "INSERT INTO chat_user (user_id,name,avatar) VALUES (?,?,?)";

struct PageRows {
    QList<DbValues> messages, statuses, deletes, newChats, renames, members, chatUsers;
    QStringList recalled;
};

PageRows pageRows(const QVariantList &entries, const QString &now)
{
    PageRows rows;
    // Per chat of the page: the title and picture it should carry, and whether it is new.
    struct Naming {
        QString name;
        QString avatar;
        bool named = false;
        QVariantMap first;
    };
    QHash<QString, Naming> chats;
    QStringList order;
    for (const QVariant &item : entries) {
        if (!isMap(item))
            continue;
        const QVariantMap e = item.toMap();
        const QString type = textOf(e.value(QStringLiteral("type")));
        const QString uuid = textOf(e.value(QStringLiteral("uuid")));
        if (uuid.isEmpty())
            continue;
        if (type == QLatin1String("response")) {
            const QString kind = textOf(e.value(QStringLiteral("data")));
            if (kind == QLatin1String("send"))
                rows.statuses.append(dbArgs(stored(MessageStatus::unread), uuid));
            else if (kind == QLatin1String("read"))
                rows.statuses.append(dbArgs(stored(MessageStatus::read), uuid));
            else if (kind == QLatin1String("recall")) {
                rows.deletes.append(dbArgs(uuid));
                rows.recalled.append(uuid);
            }
            continue;
        }
        const QString sender = textOf(e.value(QStringLiteral("send_user_id")));
        const bool own = sender.isEmpty();
        const QString time = orNow(textOf(e.value(QStringLiteral("time"))));
        rows.messages.append(DbValues { ChatSummary::toInt(e.value(QStringLiteral("id")), 0), uuid,
            textOf(e.value(QStringLiteral("user_id"))), textOf(e.value(QStringLiteral("group_id"))),
            textOf(e.value(QStringLiteral("quote_id"))), sender,
            textOf(e.value(QStringLiteral("data"))), type,
            own ? QStringLiteral("send") : QStringLiteral("receive"),
            own ? stored(MessageStatus::read)
                : int(ChatSummary::toInt(
                    e.value(QStringLiteral("status")), stored(MessageStatus::unread))),
            time, time });

        QVariantMap normal = e;
        ImMessageAction::formatData(normal, false);
        // Here `id` is the message's server id, never the chat's: a group message (user_id "")
        // must not be keyed by it.
        QVariantMap keyed = normal;
        keyed.remove(QStringLiteral("id"));
        const QString key = ChatLogic::getUUID(keyed);
        const QString groupId = textOf(normal.value(QStringLiteral("group_id")));
        Naming &n = chats[key];
        if (n.first.isEmpty()) {
            n.first = normal;
            order.append(key);
        }
        // An own one-to-one message names its author, not the chat: it never names the chat.
        if (!n.named && (!own || !groupId.isEmpty())) {
            n.name = textOf(normal.value(QStringLiteral("name")));
            n.avatar = textOf(normal.value(QStringLiteral("avatar")));
            n.named = true;
        }
        if (!own) {
            const QVariantMap user = normal.value(QStringLiteral("user")).toMap();
            if (!groupId.isEmpty()) {
                rows.members.append(DbValues { groupId + QLatin1Char('_') + sender, groupId, sender,
                    textOf(user.value(QStringLiteral("name"))),
                    textOf(user.value(QStringLiteral("avatar"))) });
            }
            if (!textOf(normal.value(QStringLiteral("user_id"))).isEmpty()) {
                rows.chatUsers.append(
                    DbValues { sender, textOf(normal.value(QStringLiteral("name"))),
                        textOf(normal.value(QStringLiteral("avatar"))) });
            }
        }
    }
    // Stored oldest first, so that messages of one second keep their order by row id.
    std::reverse(rows.messages.begin(), rows.messages.end());
    const QHash<QString, QVariantMap> &cache = ImMessageAction::chatData();
    for (const QString &key : std::as_const(order)) {
        const Naming &n = chats.value(key);
        const auto cached = cache.constFind(key);
        if (cached == cache.cend()) {
            const QVariantMap &f = n.first;
            const QString groupId = textOf(f.value(QStringLiteral("group_id")));
            rows.newChats.append(
                DbValues { key, textOf(f.value(QStringLiteral("user_id"))), groupId, n.name,
                    n.avatar, groupId.isEmpty() ? QStringLiteral("chat") : QStringLiteral("group"),
                    truthy(f.value(QStringLiteral("unread"))) ? 1 : 0,
                    falsy(f.value(QStringLiteral("remind"))) ? 0 : 1,
                    truthy(f.value(QStringLiteral("show_nick"))) ? 1 : 0, now });
        } else if (n.named
            && (textOf(cached->value(QStringLiteral("title"))) != n.name
                || textOf(cached->value(QStringLiteral("avatar"))) != n.avatar)) {
            rows.renames.append(DbValues { n.name, n.avatar, key });
        }
    }
    return rows;
}

// The before id of the page below `below`: its own server id, else that of the oldest stored row
// at or after its time that has one.
QCoro::Task<std::optional<QVariant>> beforeIdBelow(MessageModel::ChatWhere where, QVariantMap below)
{
    const qint64 own = ChatSummary::toInt(below.value(QStringLiteral("server_id")), 0);
    if (own > 0)
        co_return QVariant(own);
    const std::optional<DbRow> from = co_await ImMessageAction::message().serverIdFrom(where,
        textOf(below.value(QStringLiteral("time"))),
        ChatSummary::toInt(below.value(QStringLiteral("id")), 0));
    if (!from)
        co_return std::nullopt;
    co_return from->value(QStringLiteral("server_id"));
}

QCoro::Task<bool> syncChatMessages(QVariantMap chat, bool initial, QVariantMap below = {})
{
    const QString owner = ImMessageAction::sessionUserId();
    if (owner.isEmpty())
        co_return false;
    const MessageModel::ChatWhere where = MessageModel::chatWhere(chat);
    if (!where.valid())
        co_return false;
    co_await ImDb::open();
    if (!isOwner(owner))
        co_return false;
    const QString key = ChatLogic::getUUID(chat);
    const quint64 cleared = ImMessageAction::chatClearCount(key);
    QVariant beforeId = 0;
    if (initial) {
        frontiers().remove(key);
    } else if (const auto frontier = frontiers().constFind(key); frontier != frontiers().cend()) {
        // On from the page before: each page asks below the last one, whatever it stored.
        beforeId = frontier->beforeId;
    } else {
        // No first page this session: below the oldest row shown.
        std::optional<QVariant> anchored;
        if (!below.isEmpty())
            anchored = co_await beforeIdBelow(where, below);
        if (anchored) {
            beforeId = *anchored;
        } else {
            const std::optional<DbRow> oldest
                = co_await ImMessageAction::message().oldestServerId(where);
            if (oldest)
                beforeId = oldest->value(QStringLiteral("server_id"));
        }
    }
    const std::optional<Form> request = ChatHistoryPageRequest::build(chat, beforeId);
    if (!request)
        co_return false;
    // A page that answers after the user changed belongs to nobody here.
    const std::optional<QVariantList> fetched = co_await fetchFor(*request, owner);
    if (!fetched)
        co_return false;
    if (ImMessageAction::chatClearCount(key) != cleared) {
        qInfo("[im_message] a history page of a chat cleared since it was asked is dropped");
        co_return false;
    }
    const QVariantList &entries = *fetched;
    if (ChatHistoryPageRequest::reachesStart(entries))
        fullySynced().insert(key);
    else if (initial)
        fullySynced().remove(key);
    if (const auto bottom = pageBottom(entries)) {
        const auto known = frontiers().constFind(key);
        if (known == frontiers().cend() || bottom->beforeId < known->beforeId)
            frontiers().insert(key, *bottom);
    }
    if (entries.isEmpty())
        co_return false;
    co_return co_await ImMessageAction::saveOfflineMessages(entries, owner, cleared, key);
}

QString chatKeyOf(const QVariantMap &chat)
{
    return ChatLogic::getUUID(chat);
}

} // namespace

std::optional<Form> ChatHistoryPageRequest::build(const QVariantMap &chat, const QVariant &beforeId)
{
    const QString groupId = textOf(chat.value(QStringLiteral("group_id")));
    const QString userId = textOf(chat.value(QStringLiteral("user_id")));
    if (groupId.isEmpty() && userId.isEmpty())
        return std::nullopt;
    bool ok = false;
    qint64 before = beforeId.toString().toLongLong(&ok);
    if (!ok || before < 0)
        before = 0;
    Form form { { QStringLiteral("mode"), QStringLiteral("chat_history") },
        { QStringLiteral("sync_version"), 2 },
        { QStringLiteral("page_size"), ImMessageAction::historyPageSize },
        { QStringLiteral("before_id"), before } };
    if (!groupId.isEmpty())
        form.append({ QStringLiteral("group_id"), groupId });
    else
        form.append({ QStringLiteral("user_id"), userId });
    return form;
}

int ChatHistoryPageRequest::visibleMessageCount(const QVariantList &entries)
{
    int n = 0;
    for (const QVariant &e : entries) {
        if (isMap(e)
            && textOf(e.toMap().value(QStringLiteral("type"))) != QLatin1String("response"))
            ++n;
    }
    return n;
}

bool ChatHistoryPageRequest::reachesStart(const QVariantList &entries)
{
    const qsizetype n = entries.size();
    const int page = ImMessageAction::historyPageSize;
    return n < page || (n > page && visibleMessageCount(entries) < page);
}

QCoro::Task<> ImMessageAction::getOfflineMessage(bool force)
{
    if (!force && lastSuccess() && lastSuccess()->elapsed() < offlineSyncMinIntervalMs)
        co_return;
    const QString owner = sessionUserId();
    if (owner.isEmpty())
        co_return;
    QFuture<void> running = flight()->run([owner] { return runOfflineMessageSync(owner); });
    co_await running;
}

QCoro::Task<bool> ImMessageAction::syncInitialChatMessages(QVariantMap chat)
{
    co_return co_await syncChatMessages(std::move(chat), true);
}

QCoro::Task<bool> ImMessageAction::syncOlderChatMessages(QVariantMap chat, QVariantMap below)
{
    if (isChatHistoryFullySynced(chat))
        co_return false;
    co_return co_await syncChatMessages(std::move(chat), false, std::move(below));
}

bool ImMessageAction::isChatHistoryFullySynced(const QVariantMap &chat)
{
    return fullySynced().contains(chatKeyOf(chat));
}

std::optional<ImMessageAction::HistoryFrontier> ImMessageAction::historyFrontier(
    const QVariantMap &chat)
{
    const auto found = frontiers().constFind(chatKeyOf(chat));
    if (found == frontiers().cend())
        return std::nullopt;
    return *found;
}

bool ImMessageAction::isWithinMergedHistory(const QVariantMap &chat, const QVariantMap &message)
{
    if (isChatHistoryFullySynced(chat))
        return true;
    const auto frontier = historyFrontier(chat);
    return !frontier || textOf(message.value(QStringLiteral("time"))) >= frontier->time;
}

quint64 ImMessageAction::chatClearCount(const QString &chatKey)
{
    return clearCounts().value(chatKey);
}

void ImMessageAction::noteChatCleared(const QString &chatKey)
{
    ++clearCounts()[chatKey];
}

void ImMessageAction::resetSyncState()
{
    // A sync still running finishes on its own; nobody joins it any more.
    flight() = std::make_unique<AsyncSingleFlight<>>();
    lastSuccess().reset();
    fullySynced().clear();
    frontiers().clear();
}

QCoro::Task<QVariantList> ImMessageAction::fetchOfflineMessages(Form request)
{
    const ResponseMap answer = co_await ChatApi::offlineMessage(std::move(request));
    co_return co_await decodeAnswer(answer.data());
}

namespace {
// Socket messages that reached the batcher before this answer are counted in its unread counts:
// stored first, their increments are replaced by the service's count instead of added to it.
QCoro::Task<> settleIncoming()
{
    // A logout deletes the batcher while this waits: nothing is left to settle then.
    const QPointer<MessageBatcher> batcher = &ImMessageAction::messageBatcher();
    QElapsedTimer waited;
    waited.start();
    while (batcher && !batcher->isDisposed()
        && (batcher->pendingCount() > 0 || batcher->isFlushing())
        && waited.elapsed() < ImMessageAction::incomingSettleMaxMs)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
}
} // namespace

QCoro::Task<bool> ImMessageAction::saveConversations(QVariantList entries, QString owner)
{
    if (entries.isEmpty())
        co_return true;
    co_await settleIncoming();
    if (!isOwner(owner))
        co_return false;
    co_await ImDb::open();
    if (!isOwner(owner))
        co_return false;
    const QString now = MessageRecord::now();
    QList<DbValues> rows;
    for (const QVariant &item : entries) {
        if (!isMap(item))
            continue;
        if (auto row = conversationRow(item.toMap(), now)) {
            // The stored summary changes under the cached one.
            chatData().remove(row->first().toString());
            // The answer's count holds the messages up to its time; a frame of theirs that comes
            // again over the socket is not counted twice.
            IncomingBatch::countedThrough().insert(
                row->first().toString(), row->value(conversationTimeColumn).toString());
            rows.append(std::move(*row));
        }
    }
    if (rows.isEmpty())
        co_return true;
    co_await ImDb::insertRows(upsertConversation, std::move(rows));
    co_return isOwner(owner);
}

namespace {
// The page less the messages deleted on this device; their status answers stay, harmless.
QCoro::Task<QVariantList> withoutDeleted(QVariantList entries)
{
    QStringList uuids;
    for (const QVariant &item : std::as_const(entries)) {
        const QVariantMap e = item.toMap();
        if (textOf(e.value(QStringLiteral("type"))) != QLatin1String("response"))
            uuids.append(textOf(e.value(QStringLiteral("uuid"))));
    }
    const QSet<QString> deleted = co_await MessageModel::deletedAmong(std::move(uuids));
    if (deleted.isEmpty())
        co_return entries;
    entries.removeIf([&](const QVariant &item) {
        const QVariantMap e = item.toMap();
        return textOf(e.value(QStringLiteral("type"))) != QLatin1String("response")
            && deleted.contains(textOf(e.value(QStringLiteral("uuid"))));
    });
    co_return entries;
}
} // namespace

QCoro::Task<bool> ImMessageAction::saveOfflineMessages(
    QVariantList entries, QString owner, quint64 clearCountOf, QString chatKey)
{
    // A page of one chat stops where that chat was cleared meanwhile.
    const auto stillWanted
        = [&] { return chatKey.isEmpty() || chatClearCount(chatKey) == clearCountOf; };
    if (!isOwner(owner))
        co_return false;
    try {
        co_await ImDb::open();
        entries = co_await withoutDeleted(std::move(entries));
    } catch (const std::exception &e) {
        qWarning("=============[保存离线消息失败]============ %s", e.what());
        co_return false;
    }
    if (!isOwner(owner))
        co_return false;
    const PageRows rows = pageRows(entries, MessageRecord::now());
    try {
        co_await ImDb::open();
        const std::pair<SqlText, const QList<DbValues> *> batches[]
            = { { insertHistoryMessage, &rows.messages }, { updateStatus, &rows.statuses },
                  { deleteByUuid, &rows.deletes }, { insertChat, &rows.newChats },
                  { renameChat, &rows.renames }, { insertMember, &rows.members },
                  { insertChatUser, &rows.chatUsers } };
        for (const auto &[statement, batch] : batches) {
            if (!isOwner(owner))
                co_return false;
            if (!stillWanted()) {
                qInfo("[im_message] a history page of a chat cleared since it was asked is "
                      "dropped");
                co_return false;
            }
            if (batch->isEmpty())
                continue;
            if (statement.toString().startsWith(QLatin1String("INSERT")))
                co_await ImDb::insertRows(statement, *batch);
            else if (statement.toString().startsWith(QLatin1String("UPDATE")))
                co_await ImDb::updateRows(statement, *batch);
            else
                co_await ImDb::deleteRows(statement, *batch);
        }
    } catch (const std::exception &e) {
        qWarning("=============[保存离线消息失败]============ %s", e.what());
        co_return false;
    }
    for (const QString &uuid : rows.recalled)
        recalledMessageIds().insert(uuid);
    qCInfo(lcTrace, "=============[保存了%lld条离线消息]============", qlonglong(entries.size()));
    co_return true;
}
