#include "messaging/model/chat_model.h"

#include <algorithm>
#include <vector>

namespace {
quint64 nextListReader()
{
    static quint64 n = 0;
    return ++n;
}
} // namespace

ChatModel::ChatModel()
    : ModelBase(QStringLiteral("chat_list"))
    , m_listReader(nextListReader())
{
}

// Member rows written without a flag can repeat a (group_id, user_id) pair, so a member's name is
// taken through a subquery: a join would list the chat once per matching member row.
//
// A reload reads in full only the rows written since the last one (as the database connection
// records them) or, when that is not known, the rows that are new or whose digest moved; the
// others keep the map of the last load, which the shown list shares, and their place in its
// order. A member renamed later shows with the chat's next change (a name alone never changes
// what the list shows, see ChatListCompare).
QCoro::Task<DbRows> ChatModel::getList(ListTotals *totals) const
{
    // One request: the file is opened, the changed rows found and read.
    const DbChangedRows read
        = co_await ImDb::openAndReadChanged(QStringLiteral("chat_list"), m_listReader,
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
            "AS username, "
            "row_digest(c.uuid, c.user_id, c.group_id, c.avatar, c.title, c.content, c.msg_type, "
            "c.send_user_id, c.count, c.time, c.updated_at, c.chat_type, c.action, c.unread, "
            "c.remind, c.status, c.is_top, c.show_nick) AS digest "
            "FROM chat_list c WHERE c.id IN (SELECT value FROM json_each(?))");
    const DbTable &full = read.changed;
    const qsizetype digestColumn = full.columns.size() - 1;
    struct Fresh {
        DbRow row;
        qint64 digest = 0;
    };
    QHash<qint64, Fresh> fresh;
    fresh.reserve(full.rows.size());
    for (const DbValues &values : full.rows) {
        DbRow row;
        for (qsizetype i = 0; i < digestColumn; ++i)
            row.insert(full.columns.at(i), values.at(i));
        fresh.insert(values.at(0).toLongLong(),
            { format({ row }).first(), values.at(digestColumn).toLongLong() });
    }
    // Rows read anew this time; the others keep their place in the last order.
    std::vector<qint64> made;
    made.reserve(size_t(fresh.size()));
    const auto take = [this, &made](qint64 id, const Fresh &f) {
        ListEntry e;
        e.digest = f.digest;
        e.summary = f.row;
        e.id = id;
        e.uuid = f.row.value(QStringLiteral("uuid")).toString();
        e.time = f.row.value(QStringLiteral("time")).toString();
        e.top = f.row.value(QStringLiteral("is_top")).toBool();
        e.remind = f.row.value(QStringLiteral("remind")).toBool();
        e.count = f.row.value(QStringLiteral("count")).toLongLong();
        m_listCache.insert(id, std::move(e));
        m_listDigests.insert(id, f.digest);
        made.push_back(id);
    };
    if (read.sinceLast) {
        // Every row not written since stays as it was; a written one not read back is gone.
        for (const qint64 id : read.ids) {
            const auto row = fresh.constFind(id);
            if (row != fresh.cend()) {
                take(id, *row);
            } else {
                m_listCache.remove(id);
                m_listDigests.remove(id);
            }
        }
    } else {
        const quint64 generation = ++m_listGeneration;
        for (const DbValues &r : read.digests.rows) {
            const qint64 id = r.at(0).toLongLong();
            const auto row = fresh.constFind(id);
            if (row != fresh.cend()) {
                take(id, *row);
            } else {
                const auto known = m_listCache.find(id);
                // Changed between the two reads: the next load shows it.
                if (known == m_listCache.end() || known->digest != r.at(1).toLongLong())
                    continue;
            }
            m_listCache.find(id)->generation = generation;
        }
        m_listCache.removeIf([this, generation](const QHash<qint64, ListEntry>::iterator &it) {
            if (it->generation == generation)
                return false;
            m_listDigests.remove(it.key());
            return true;
        });
    }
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
    if (entries.size() != size_t(m_listCache.size())) {
        // Not every cached row was in the last order: sort them all.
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

QCoro::Task<DbRows> ChatModel::searchCount(
    QString keyword, qint64 limit, qint64 offset, DbStop stop) const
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
        std::move(args), std::move(stop));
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
