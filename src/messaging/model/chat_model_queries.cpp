#include "messaging/model/chat_model.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <vector>

// Member rows written without a flag can repeat a (group_id, user_id) pair, so a member's name is
// taken through a subquery: a join would list the chat once per matching member row.
//
// A reload first reads only each row's id and a digest of its columns; just the rows that are new
// or whose digest moved are read in full. The others keep the map of the last load, which the
// shown list shares, and the list is put in order here. A member renamed later shows with the
// chat's next change (a name alone never changes what the list shows, see ChatListCompare).
QCoro::Task<DbRows> ChatModel::getList(ListTotals *totals) const
{
    const DbTable digests = co_await ImDb::queryTable(
        "SELECT id, row_digest(uuid, user_id, group_id, avatar, title, content, msg_type, "
        "send_user_id, count, time, updated_at, chat_type, action, unread, remind, status, "
        "is_top, show_nick) FROM chat_list");
    QJsonArray wanted;
    for (const DbValues &r : digests.rows) {
        const auto known = m_listCache.constFind(r.at(0).toLongLong());
        if (known == m_listCache.cend() || known->digest != r.at(1).toLongLong())
            wanted.append(r.at(0).toLongLong());
    }
    QHash<qint64, DbRow> fresh;
    if (!wanted.isEmpty()) {
        DbValues args;
        args << QString::fromUtf8(QJsonDocument(wanted).toJson(QJsonDocument::Compact));
        const DbTable full = co_await ImDb::queryTable(
            "SELECT c.id, c.uuid, c.user_id, c.group_id, c.avatar, c.title, c.content, "
            "c.msg_type, c.send_user_id, c.count, COALESCE(NULLIF(c.time, ''), c.updated_at) "
            "AS time, c.chat_type, c.action, c.unread, c.remind, c.status, c.is_top, "
            "c.show_nick, "
            "COALESCE((SELECT g.name FROM group_chat_user g WHERE c.group_id <> '' "
            "AND g.group_id = c.group_id AND g.user_id = c.send_user_id LIMIT 1), '') "
            "AS username "
            "FROM chat_list c WHERE c.id IN (SELECT value FROM json_each(?))",
            std::move(args));
        fresh.reserve(full.rows.size());
        for (const DbValues &values : full.rows) {
            DbRow row;
            for (qsizetype i = 0; i < full.columns.size(); ++i)
                row.insert(full.columns.at(i), values.at(i));
            fresh.insert(values.at(0).toLongLong(), format({ row }).first());
        }
    }
    const quint64 generation = ++m_listGeneration;
    std::vector<qint64> kept;
    kept.reserve(size_t(digests.rows.size()));
    for (const DbValues &r : digests.rows) {
        const qint64 id = r.at(0).toLongLong();
        const qint64 digest = r.at(1).toLongLong();
        const auto made = fresh.constFind(id);
        auto known = m_listCache.find(id);
        if (made != fresh.cend()) {
            ListEntry e;
            e.digest = digest;
            e.summary = *made;
            e.id = id;
            e.uuid = made->value(QStringLiteral("uuid")).toString();
            e.time = made->value(QStringLiteral("time")).toString();
            e.top = made->value(QStringLiteral("is_top")).toBool();
            e.remind = made->value(QStringLiteral("remind")).toBool();
            e.count = made->value(QStringLiteral("count")).toLongLong();
            known = m_listCache.insert(id, std::move(e));
        } else if (known == m_listCache.end() || known->digest != digest) {
            // Changed or deleted between the two reads: the next load shows it.
            continue;
        }
        known->generation = generation;
        kept.push_back(id);
    }
    m_listCache.removeIf([generation](const QHash<qint64, ListEntry>::iterator &it) {
        return it->generation != generation;
    });
    // The cache is not changed from here on, so pointers into it stay valid.
    std::vector<const ListEntry *> entries;
    entries.reserve(kept.size());
    for (const qint64 id : kept)
        entries.push_back(&*m_listCache.constFind(id));
    // Pinned first, then newest first by the time text (time, else updated_at), then by id.
    std::sort(entries.begin(), entries.end(), [](const ListEntry *a, const ListEntry *b) {
        if (a->top != b->top)
            return a->top;
        if (a->time != b->time)
            return a->time > b->time;
        return a->id > b->id;
    });
    DbRows list;
    list.reserve(qsizetype(entries.size()));
    if (totals) {
        totals->uuids.clear();
        totals->uuids.reserve(qsizetype(entries.size()));
        totals->remindedUnread = 0;
    }
    for (const ListEntry *e : entries) {
        list.append(e->summary);
        if (totals) {
            totals->uuids.append(e->uuid);
            if (e->remind)
                totals->remindedUnread += e->count;
        }
    }
    co_return list;
}

QCoro::Task<DbRows> ChatModel::getChatList(QString keyword) const
{
    if (keyword.isEmpty()) {
        co_return co_await query(
            "SELECT user_id, group_id, avatar, title, updated_at FROM chat_list "
            "UNION SELECT user_id, '' AS group_id, avatar, name AS title, NULL AS updated_at "
            "FROM contact "
            "ORDER BY updated_at DESC, title");
    }
    const QString pattern = ImDb::likeContains(keyword);
    DbValues args;
    args << pattern << pattern;
    co_return co_await query(
        "SELECT user_id, group_id, avatar, title, updated_at FROM chat_list "
        "WHERE title LIKE ? ESCAPE '\\' "
        "UNION SELECT user_id, '' AS group_id, avatar, name AS title, NULL AS updated_at "
        "FROM contact WHERE name LIKE ? ESCAPE '\\' "
        "ORDER BY updated_at DESC, title",
        std::move(args));
}

QCoro::Task<DbRows> ChatModel::searchCount(QString keyword, qint64 limit, qint64 offset) const
{
    const QString pattern = ImDb::likeContains(keyword);
    DbValues args;
    args << pattern << pattern << pattern << pattern << limit << offset;
    // One join per kind of chat keeps each on its index.
    const DbRows rows = co_await query(
        "SELECT uuid, user_id, group_id, avatar, title, updated_at, COUNT(*) AS count FROM ("
        "SELECT c.id, c.uuid, c.user_id, c.group_id, c.avatar, c.title, c.updated_at "
        "FROM chat_list c JOIN message_list m ON m.group_id = '' AND m.user_id = c.user_id "
        "WHERE c.group_id = '' AND ((m.msg_type = 'text' AND m.content LIKE ? ESCAPE '\\') "
        "OR c.title LIKE ? ESCAPE '\\') "
        "UNION ALL "
        "SELECT c.id, c.uuid, c.user_id, c.group_id, c.avatar, c.title, c.updated_at "
        "FROM chat_list c JOIN message_list m ON m.group_id = c.group_id "
        "WHERE c.group_id <> '' AND ((m.msg_type = 'text' AND m.content LIKE ? ESCAPE '\\') "
        "OR c.title LIKE ? ESCAPE '\\')"
        ") GROUP BY user_id, group_id HAVING COUNT(*) > 0 "
        "ORDER BY updated_at DESC LIMIT ? OFFSET ?",
        std::move(args));
    co_return format(rows);
}

// The author's name is selected as `title` too: the summary format names a row by its title.
QCoro::Task<DbRows> ChatModel::search(QString keyword, QString chatUuid, qint64 offset) const
{
    DbValues args;
    args << chatUuid << ImDb::likeContains(keyword) << qint64(searchPageSize) << offset;
    const DbRows rows
        = co_await query("SELECT c.uuid, c.user_id, m.send_user_id, c.group_id, u.avatar, u.name, "
                         "u.name AS title, m.content, m.time, m.created_at "
                         "FROM chat_list c "
                         "JOIN message_list m ON m.user_id = c.user_id AND m.group_id = '' "
                         "LEFT JOIN chat_user u ON u.user_id = m.send_user_id "
                         "WHERE c.uuid = ? AND c.group_id = '' AND m.msg_type = 'text' "
                         "AND m.content LIKE ? ESCAPE '\\' "
                         "ORDER BY m.created_at DESC, m.id DESC LIMIT ? OFFSET ?",
            std::move(args));
    co_return format(rows);
}

QCoro::Task<DbRows> ChatModel::searchGroup(QString keyword, QString chatUuid, qint64 offset) const
{
    DbValues args;
    args << chatUuid << ImDb::likeContains(keyword) << qint64(searchPageSize) << offset;
    const DbRows rows = co_await query(
        "SELECT uuid, user_id, send_user_id, group_id, "
        "(SELECT g.avatar FROM group_chat_user g WHERE g.group_id = x.group_id "
        "AND g.user_id = x.send_user_id LIMIT 1) AS avatar, "
        "(SELECT g.name FROM group_chat_user g WHERE g.group_id = x.group_id "
        "AND g.user_id = x.send_user_id LIMIT 1) AS name, "
        "content, time, created_at FROM ("
        "SELECT c.uuid, c.user_id, m.send_user_id, c.group_id, m.content, m.time, m.created_at, "
        "m.id AS message_id "
        "FROM chat_list c JOIN message_list m ON m.group_id = c.group_id "
        "WHERE c.uuid = ? AND c.group_id <> '' AND m.msg_type = 'text' "
        "AND m.content LIKE ? ESCAPE '\\' "
        "ORDER BY m.created_at DESC, m.id DESC LIMIT ? OFFSET ?) x "
        "ORDER BY created_at DESC, message_id DESC",
        std::move(args));
    DbRows named = rows;
    for (DbRow &row : named)
        row.insert(QStringLiteral("title"), row.value(QStringLiteral("name")));
    co_return format(named);
}
