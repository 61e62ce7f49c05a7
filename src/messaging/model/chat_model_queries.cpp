#include "messaging/model/chat_model.h"

// Member rows written without a flag can repeat a (group_id, user_id) pair, so a member's name is
// taken through a subquery: a join would list the chat once per matching member row.
QCoro::Task<DbRows> ChatModel::getList() const
{
    const DbRows rows = co_await query(
        "SELECT c.id, c.uuid, c.user_id, c.group_id, c.avatar, c.title, c.content, c.msg_type, "
        "c.send_user_id, c.count, COALESCE(NULLIF(c.time, ''), c.updated_at) AS time, "
        "c.updated_at, c.chat_type, c.action, c.unread, c.remind, c.status, c.is_top, "
        "c.show_nick, "
        "COALESCE((SELECT g.name FROM group_chat_user g WHERE g.group_id = c.group_id "
        "AND g.user_id = c.send_user_id AND c.send_user_id <> '' LIMIT 1), '') AS username "
        "FROM chat_list c "
        "ORDER BY c.is_top DESC, COALESCE(NULLIF(c.time, ''), c.updated_at) DESC, c.id DESC");
    co_return format(rows);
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
