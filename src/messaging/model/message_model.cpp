/*
 * Turns questions about one chat into SQL conditions on message_list and hands them to the base
 * class to run. A ChatWhere picks the group or the one-to-one form of a clause, and its id is
 * bound first, before any status, reference or list. Paging adds a second choice, made in
 * pageWhere from what is known of the reference message. Rows come back raw where autoFormat is
 * off; format makes message maps of them. The deleted_message functions stand apart: they remember
 * and look up uuids without a chat.
 */
#include "messaging/model/message_model.h"

#include "messaging/model/message_record.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

int stored(MessageStatus status)
{
    return MessageRecord::storedStatus(status);
}

// The one-to-one form of a chat-wide clause names the peer with group_id ''.
SqlText chatSql(const MessageModel::ChatWhere &chat, SqlText group, SqlText single)
{
    // Both forms must take the same placeholders in the same order, because callers bind one list
    // of values whichever is chosen.
    return chat.group ? group : single;
}

} // namespace

DbRows MessageModel::format(const DbRows &rows) const
{
    return dbMapEach(rows, [&](const DbRow &row) {
        DbRow m;
        m.insert(QStringLiteral("id"), row.value(QStringLiteral("id")));
        const QVariant serverId = row.value(QStringLiteral("server_id"));
        m.insert(
            QStringLiteral("server_id"), serverId.isNull() ? QVariant(qlonglong(0)) : serverId);
        for (const char *key :
            { "uuid", "user_id", "send_user_id", "group_id", "action", "time", "created_at" })
            m.insert(QLatin1String(key), row.value(QLatin1String(key)));
        m.insert(QStringLiteral("data"), row.value(QStringLiteral("content")));
        m.insert(QStringLiteral("type"), row.value(QStringLiteral("msg_type")));
        // A stored 2 becomes unread; a number without a status of its own, such as 7, or a value
        // that is no number becomes finish.
        m.insert(QStringLiteral("status"),
            QVariant::fromValue(
                MessageRecord::statusFromStored(row.value(QStringLiteral("status")))));
        return m;
    });
}

QCoro::Task<DbRows> MessageModel::stuckSending(QString cutoff, qint64 limit) const
{
    // created_at is compared with a text, so cutoff needs the fixed-width form that
    // MessageRecord::now() gives, in which text order is time order.
    return getData({ .where = "status = ? AND action = 'send' AND created_at < ?",
        .whereArgs = dbArgs(stored(MessageStatus::sending), cutoff),
        .orderBy = "created_at ASC",
        .limit = limit,
        .autoFormat = false });
}

QCoro::Task<std::optional<qint64>> MessageModel::markReadIfUnread(QString uuid) const
{
    // The status test sits in the statement itself, so a second call changes no row and a message
    // in another state, such as sending, is not turned into read.
    return update({ { QStringLiteral("status"), stored(MessageStatus::read) } },
        "uuid = ? AND status = ?", dbArgs(uuid, stored(MessageStatus::unread)));
}

namespace {
// Listing, counting and marking share these two clauses, so they agree on what is unread. A
// message counts as received when send_user_id is not empty.
constexpr SqlText unreadInGroup = "group_id = ? AND send_user_id <> '' AND status = ?";
constexpr SqlText unreadWithPeer
    = "group_id = '' AND user_id = ? AND send_user_id <> '' AND status = ?";
constexpr SqlText inGroup = "group_id = ?";
constexpr SqlText withPeer = "group_id = '' AND user_id = ?";
} // namespace

ModelQuery MessageModel::unreadReceivedQuery(ChatWhere chat)
{
    // "+": ordered by the chat's time index, SQLite walks every message of the chat; the few
    // unread ones are found by the unread index and sorted.
    return { .where = chatSql(chat, unreadInGroup, unreadWithPeer),
        .whereArgs = dbArgs(chat.id, stored(MessageStatus::unread)),
        .orderBy = "+time ASC, +id ASC",
        .autoFormat = false };
}

QCoro::Task<DbRows> MessageModel::unreadReceived(ChatWhere chat) const
{
    return getData(unreadReceivedQuery(std::move(chat)));
}

QCoro::Task<qint64> MessageModel::countUnreadReceived(ChatWhere chat) const
{
    return count(chatSql(chat, unreadInGroup, unreadWithPeer),
        dbArgs(chat.id, stored(MessageStatus::unread)));
}

QCoro::Task<std::optional<qint64>> MessageModel::markChatRead(ChatWhere chat) const
{
    // Marks what is unread when the statement runs, which can include messages stored after an
    // earlier unreadReceived.
    return update({ { QStringLiteral("status"), stored(MessageStatus::read) } },
        chatSql(chat, unreadInGroup, unreadWithPeer),
        dbArgs(chat.id, stored(MessageStatus::unread)));
}

QCoro::Task<std::optional<DbRow>> MessageModel::newestOf(ChatWhere chat) const
{
    // Messages of one second tie on time, so server_id decides. SQLite sorts NULL lowest, so in
    // this descending order a message without a server id comes after those of its second that
    // have one.
    return getFirst({ .where = chatSql(chat, inGroup, withPeer),
        .whereArgs = dbArgs(chat.id),
        .orderBy = "time DESC, server_id DESC, id DESC",
        .autoFormat = false });
}

namespace {

// The clauses of a page next to a reference message, each in its group and one-to-one form: by
// (time, id) when the reference has a time, by id alone when it has only an id, else the chat.
struct PageClauses {
    SqlText byTime[2];
    SqlText byId[2];
    SqlText all[2];
};

void pageWhere(ModelQuery &q, const MessageModel::ChatWhere &chat, const PageClauses &c,
    const QString &refTime, qint64 refId)
{
    // Index into each pair of clauses: 0 is the group form, 1 the one-to-one form.
    const int form = chat.group ? 0 : 1;
    if (!refTime.isEmpty()) {
        q.where = c.byTime[form];
        // The time is bound twice: once for the index range and once to tell later seconds from
        // the reference second.
        q.whereArgs = dbArgs(chat.id, refTime, refTime, refId);
    } else if (refId >= 1) {
        // An id below 1 means no reference, and the whole chat is selected.
        q.where = c.byId[form];
        q.whereArgs = dbArgs(chat.id, refId);
    } else {
        q.where = c.all[form];
        q.whereArgs = dbArgs(chat.id);
    }
}

// "After (T, I)" and "before (T, I)", written so that the index range on time does the work.
constexpr PageClauses newerClauses {
    { "group_id = ? AND time >= ? AND (time > ? OR id > ?)",
        "user_id = ? AND group_id = '' AND time >= ? AND (time > ? OR id > ?)" },
    { "group_id = ? AND id > ?", "user_id = ? AND group_id = '' AND id > ?" },
    { "group_id = ?", "user_id = ? AND group_id = ''" },
};
// Rows of the reference second that are not shown belong below it whatever their id: a history
// page stores such rows after the shown ones. Its last value is the shown uuids of that second.
constexpr PageClauses olderClauses {
    { "group_id = ? AND time <= ? AND (time < ? OR uuid NOT IN (SELECT value FROM json_each(?)))",
        "group_id = '' AND user_id = ? AND time <= ? "
        "AND (time < ? OR uuid NOT IN (SELECT value FROM json_each(?)))" },
    { "group_id = ? AND id < ?", "group_id = '' AND user_id = ? AND id < ?" },
    { inGroup, withPeer },
};

} // namespace

QCoro::Task<DbRows> MessageModel::newerThan(ChatWhere chat, QString refTime, qint64 refId) const
{
    ModelQuery q { .orderBy = "time ASC, id ASC" };
    // With the reference (10:00:05, id 40), a row of 10:00:05 with id 41 passes and id 40 does
    // not, while a row of 10:00:06 passes even with id 3.
    pageWhere(q, chat, newerClauses, refTime, refId);
    return getData(std::move(q));
}

QCoro::Task<DbRows> MessageModel::olderThan(
    ChatWhere chat, QString refTime, qint64 refId, qint64 limit, QStringList shownAtRefTime) const
{
    ModelQuery q { .orderBy = "time DESC, id DESC", .limit = limit };
    pageWhere(q, chat, olderClauses, refTime, refId);
    // Replaces the values pageWhere bound, whose last one is refId: the older clause expects the
    // JSON list of shown uuids there. With a and b shown, a row c of the same second is returned
    // whatever its id; an empty list becomes [] and lets the whole second through. refId therefore
    // has no effect when a time is given.
    if (!refTime.isEmpty())
        q.whereArgs = dbArgs(chat.id, refTime, refTime,
            QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(shownAtRefTime))
                                  .toJson(QJsonDocument::Compact)));
    return getData(std::move(q));
}

QCoro::Task<std::optional<DbRow>> MessageModel::oldestServerId(ChatWhere chat) const
{
    // Oldest here means the smallest server_id, not the earliest time. The > 0 test leaves out
    // both NULL and 0.
    ModelQuery q { .where = chatSql(chat, "group_id = ? AND server_id > 0",
                       "group_id = '' AND user_id = ? AND server_id > 0"),
        .whereArgs = dbArgs(chat.id),
        .orderBy = "server_id ASC",
        .autoFormat = false };
    q.columns.append("server_id");
    return getFirst(std::move(q));
}

QCoro::Task<std::optional<DbRow>> MessageModel::serverIdFrom(
    ChatWhere chat, QString refTime, qint64 refId) const
{
    // id >= ? lets the reference message itself qualify, unlike newerThan, which starts after it.
    // The first match by local time wins, even if a later row has a smaller server_id.
    ModelQuery q { .where
        = chatSql(chat, "group_id = ? AND server_id > 0 AND time >= ? AND (time > ? OR id >= ?)",
            "group_id = '' AND user_id = ? AND server_id > 0 AND time >= ? "
            "AND (time > ? OR id >= ?)"),
        .whereArgs = dbArgs(chat.id, refTime, refTime, refId),
        .orderBy = "time ASC, id ASC",
        .autoFormat = false };
    q.columns.append("server_id");
    return getFirst(std::move(q));
}

QCoro::Task<DbRows> MessageModel::mediaOf(ChatWhere chat) const
{
    // The same five types as MessageRecord::isMediaType; a change to one has to be made in the
    // other.
    return getData({ .where
        = chatSql(chat, "group_id = ? AND msg_type IN ('image','sound','video','file','doc')",
            "group_id = '' AND user_id = ? AND msg_type IN "
            "('image','sound','video','file','doc')"),
        .whereArgs = dbArgs(chat.id) });
}

QCoro::Task<DbRows> MessageModel::ofTypes(ChatWhere chat, QStringList types) const
{
    // An empty JSON list would match no row, so no types at all takes the clause without a type
    // test.
    if (types.isEmpty())
        return getData({ .where = chatSql(chat, inGroup, withPeer), .whereArgs = dbArgs(chat.id) });
    // The types travel as one bound JSON list.
    const QString list = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(types)).toJson(QJsonDocument::Compact));
    return getData(
        { .where = chatSql(chat, "group_id = ? AND msg_type IN (SELECT value FROM json_each(?))",
              "group_id = '' AND user_id = ? AND msg_type IN "
              "(SELECT value FROM json_each(?))"),
            .whereArgs = dbArgs(chat.id, list) });
}

QCoro::Task<qint64> MessageModel::countOf(ChatWhere chat) const
{
    return count(chatSql(chat, inGroup, withPeer), dbArgs(chat.id));
}

QCoro::Task<std::optional<qint64>> MessageModel::deleteOf(ChatWhere chat) const
{
    // uuidsOf finds nothing once these rows are gone, so a caller that wants to pass the uuids to
    // rememberDeleted has to read them first.
    return deleteWhere(chatSql(chat, inGroup, withPeer), dbArgs(chat.id));
}

QCoro::Task<QStringList> MessageModel::uuidsOf(ChatWhere chat) const
{
    ModelQuery q {
        .where = chatSql(chat, inGroup, withPeer), .whereArgs = dbArgs(chat.id), .autoFormat = false
    };
    q.columns.append("uuid");
    const DbRows rows = co_await getData(std::move(q));
    QStringList uuids;
    uuids.reserve(rows.size());
    for (const DbRow &r : rows)
        uuids.append(VariantText::textOf(r.value(QStringLiteral("uuid"))));
    co_return uuids;
}

QCoro::Task<> MessageModel::rememberDeleted(QStringList uuids)
{
    QList<DbValues> rows;
    rows.reserve(uuids.size());
    const QString now = MessageRecord::now();
    for (const QString &uuid : std::as_const(uuids)) {
        // uuidsOf can return empty texts. One remembered here would make deletedAmong report an
        // empty uuid as deleted.
        if (!uuid.isEmpty())
            rows.append(dbArgs(uuid, now));
    }
    if (!rows.isEmpty())
        co_await ImDb::insertRows(
            "INSERT OR IGNORE INTO deleted_message (uuid, created_at) VALUES (?, ?)",
            std::move(rows));
}

QCoro::Task<QSet<QString>> MessageModel::deletedAmong(QStringList uuids)
{
    QSet<QString> found;
    if (uuids.isEmpty())
        co_return found;
    // One bound parameter for the whole page: the uuids as a JSON array.
    const QByteArray list
        = QJsonDocument(QJsonArray::fromStringList(uuids)).toJson(QJsonDocument::Compact);
    // Gives the subset that is remembered: for a, b, a with only b in the table, the result is
    // just b.
    const DbRows rows = co_await ImDb::query(
        "SELECT uuid FROM deleted_message WHERE uuid IN (SELECT value FROM json_each(?))",
        dbArgs(QString::fromUtf8(list)));
    for (const DbRow &r : rows)
        found.insert(VariantText::textOf(r.value(QStringLiteral("uuid"))));
    co_return found;
}
