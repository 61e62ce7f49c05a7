#include "messaging/model/chat_model.h"

#include <algorithm>
#include <vector>

// Member rows written without a flag can repeat a (group_id, user_id) pair, so a member's name is
// taken through a subquery: a join would list the chat once per matching member row.
//
// A reload first reads only each row's id and a digest of its columns; just the rows that are new
// or whose digest moved are read in full, in the same request. The others keep the map of the last
// load, which the shown list shares, and the list is put in order here. A member renamed later
// shows with the chat's next change (a name alone never changes what the list shows, see
// ChatListCompare).
QCoro::Task<DbRows> ChatModel::getList(ListTotals *totals) const
{
    // The file is opened, the digests read and the changed rows read in one request.
    const DbChangedRows read = co_await ImDb::openAndReadChanged(
        "SELECT id, row_digest(uuid, user_id, group_id, avatar, title, content, msg_type, "
        "send_user_id, count, time, updated_at, chat_type, action, unread, remind, status, "
        "is_top, show_nick) FROM chat_list",
        m_listDigests,
        "SELECT c.id, c.uuid, c.user_id, c.group_id, c.avatar, c.title, c.content, "
        "c.msg_type, c.send_user_id, c.count, COALESCE(NULLIF(c.time, ''), c.updated_at) "
        "AS time, c.chat_type, c.action, c.unread, c.remind, c.status, c.is_top, "
        "c.show_nick, "
        "COALESCE((SELECT g.name FROM group_chat_user g WHERE c.group_id <> '' "
        "AND g.group_id = c.group_id AND g.user_id = c.send_user_id LIMIT 1), '') "
        "AS username "
        "FROM chat_list c WHERE c.id IN (SELECT value FROM json_each(?))");
    const DbTable &digests = read.digests;
    const DbTable &full = read.changed;
    QHash<qint64, DbRow> fresh;
    fresh.reserve(full.rows.size());
    for (const DbValues &values : full.rows) {
        DbRow row;
        for (qsizetype i = 0; i < full.columns.size(); ++i)
            row.insert(full.columns.at(i), values.at(i));
        fresh.insert(values.at(0).toLongLong(), format({ row }).first());
    }
    const quint64 generation = ++m_listGeneration;
    // Rows read anew this time; the others keep their place in the last order.
    std::vector<qint64> made;
    made.reserve(size_t(fresh.size()));
    size_t kept = 0;
    for (const DbValues &r : digests.rows) {
        const qint64 id = r.at(0).toLongLong();
        const qint64 digest = r.at(1).toLongLong();
        const auto row = fresh.constFind(id);
        auto known = m_listCache.find(id);
        if (row != fresh.cend()) {
            ListEntry e;
            e.digest = digest;
            e.summary = *row;
            e.id = id;
            e.uuid = row->value(QStringLiteral("uuid")).toString();
            e.time = row->value(QStringLiteral("time")).toString();
            e.top = row->value(QStringLiteral("is_top")).toBool();
            e.remind = row->value(QStringLiteral("remind")).toBool();
            e.count = row->value(QStringLiteral("count")).toLongLong();
            known = m_listCache.insert(id, std::move(e));
            m_listDigests.insert(id, digest);
            made.push_back(id);
        } else if (known == m_listCache.end() || known->digest != digest) {
            // Changed or deleted between the two reads: the next load shows it.
            continue;
        }
        known->generation = generation;
        ++kept;
    }
    m_listCache.removeIf([this, generation](const QHash<qint64, ListEntry>::iterator &it) {
        if (it->generation == generation)
            return false;
        m_listDigests.remove(it.key());
        return true;
    });
    // The cache is not changed from here on, so pointers into it stay valid.
    // Pinned first, then newest first by the time text (time, else updated_at), then by id: a
    // strict order, so merging the rows read anew into the rest of the last order gives what a
    // full sort would, at a small part of its cost when few rows changed.
    const auto before = [](const ListEntry *a, const ListEntry *b) {
        if (a->top != b->top)
            return a->top;
        if (a->time != b->time)
            return a->time > b->time;
        return a->id > b->id;
    };
    std::vector<const ListEntry *> changed;
    changed.reserve(made.size());
    for (const qint64 id : made)
        changed.push_back(&*m_listCache.constFind(id));
    std::sort(changed.begin(), changed.end(), before);
    std::vector<const ListEntry *> stayed;
    stayed.reserve(m_listOrder.size());
    for (const qint64 id : m_listOrder) {
        // Rows gone since are no longer cached; rows read anew are among the changed ones.
        const auto it = m_listCache.constFind(id);
        if (it != m_listCache.cend() && !fresh.contains(id))
            stayed.push_back(&*it);
    }
    std::vector<const ListEntry *> entries(stayed.size() + changed.size());
    std::merge(
        stayed.begin(), stayed.end(), changed.begin(), changed.end(), entries.begin(), before);
    if (entries.size() != kept) {
        // Not every kept row was in the last order: sort them all.
        entries.clear();
        for (const ListEntry &e : std::as_const(m_listCache))
            entries.push_back(&e);
        std::sort(entries.begin(), entries.end(), before);
    }
    m_listOrder.clear();
    m_listOrder.reserve(entries.size());
    for (const ListEntry *e : entries)
        m_listOrder.push_back(e->id);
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
