/*
 * Writes contacts one at a time or as a whole list, and answers keyword searches over them. save
 * updates or inserts by user_id, while replaceAll swaps the table's content with the two batches
 * that replacement builds. One key list gives the insert its column order and format its result
 * keys, so stored and returned contacts have the same shape. The wide search also reads chat_list
 * with its own SQL, and passes the rows to format itself.
 */
#include "messaging/model/contact_model.h"

#include "foundation/api_value_parse.h"
#include "messaging/model/message_record.h"

#include <stdexcept>

// The optional keys a save copies when the map holds them; kept out of the coroutine body,
// where g++ 12 cannot hold a braced list of literals.
constexpr SqlText byUserId = "user_id = ?";
constexpr const char *contactKeys[] = { "name", "username", "user_nick", "avatar", "phone" };
// replacement walks this list once for the column names and once a row for the values, so its
// order keeps the two aligned; a key added here must also be a column of contact.
constexpr const char *itemKeys[]
    = { "user_id", "name", "username", "user_nick", "avatar", "phone" };
constexpr SqlText deleteAll = "DELETE FROM contact";

namespace {
QList<DbBatch> replacement(const QString &table, const DbRows &contacts)
{
    QStringList columns;
    for (const char *key : itemKeys)
        columns << QLatin1String(key);
    columns << QStringLiteral("created_at");
    const QString now = MessageRecord::now();
    QList<DbValues> rows;
    rows.reserve(contacts.size());
    for (const DbRow &c : contacts) {
        DbValues values;
        for (const char *key : itemKeys)
            values.append(apiText(c.value(QLatin1String(key))));
        values.append(now);
        rows.append(std::move(values));
    }
    // The delete has to come before the insert, or it would remove the fresh rows. Both batches
    // are added even for an empty list, since replaceAll expects two results.
    QList<DbBatch> batches;
    batches.append(ImDb::changeBatch(deleteAll, { DbValues() }));
    batches.append(ImDb::insertBatchInto(table, columns, std::move(rows)));
    return batches;
}
} // namespace

QCoro::Task<qint64> ContactModel::save(QVariantMap user) const
{
    const QVariant userId = user.value(QStringLiteral("user_id"));
    if (!user.contains(QStringLiteral("user_id")) || userId.isNull())
        co_return 0;
    DbRow row { { QStringLiteral("user_id"), userId } };
    dbCopyPresent(row, user, contactKeys);
    // A remark held as null goes in as an empty string; a map without user_nick leaves the key out
    // of the row.
    if (row.contains(QStringLiteral("user_nick"))
        && row.value(QStringLiteral("user_nick")).isNull())
        row.insert(QStringLiteral("user_nick"), QString());
    // Arguments are built before the await: g++ 12 cannot keep braced lists across it.
    DbValues key;
    key.append(userId);
    DbRow extra;
    extra.insert(QStringLiteral("created_at"), MessageRecord::now());
    const auto result = co_await ImDb::updateOrInsert(table(), row, byUserId, key, extra);
    co_return result.value_or(0);
}

QCoro::Task<DbRows> ContactModel::getSearchList(QString keyword) const
{
    ModelQuery q { .orderBy = "id", .limit = 5 };
    if (!keyword.isEmpty()) {
        const QString pattern = ImDb::likeContains(keyword);
        q.where = "name LIKE ? ESCAPE '\\' OR user_nick LIKE ? ESCAPE '\\'";
        q.whereArgs << pattern << pattern;
    }
    co_return co_await getData(std::move(q));
}

QCoro::Task<DbRows> ContactModel::getAllSearchList(QString keyword) const
{
    // One row a person: a contact's own row (with the remark and the nickname) before the chat
    // with that person, whose title may say otherwise; chat peers who are no contact follow.
    DbRows rows;
    if (keyword.isEmpty()) {
        // NOT IN is never true once the subquery yields a NULL user_id, which would hide the
        // chats; save refuses a null one and replacement writes text.
        rows = co_await query("SELECT user_id, avatar, name, user_nick FROM contact "
                              "UNION ALL SELECT user_id, avatar, title AS name, '' AS user_nick "
                              "FROM chat_list WHERE group_id = '' "
                              "AND user_id NOT IN (SELECT user_id FROM contact)");
    } else {
        const QString pattern = ImDb::likeContains(keyword);
        DbValues args;
        // In order: name and user_nick of contact, title of chat_list, name and user_nick in the
        // subquery. The subquery holds only contacts that match: with contact 7 named Ann, a chat
        // title Bob and the keyword Bo, both contact conditions miss 7, so the chat row still
        // stands for that person.
        args << pattern << pattern << pattern << pattern << pattern;
        rows = co_await query(
            "SELECT user_id, avatar, name, user_nick FROM contact "
            "WHERE name LIKE ? ESCAPE '\\' OR user_nick LIKE ? ESCAPE '\\' "
            "UNION ALL SELECT user_id, avatar, title AS name, '' AS user_nick FROM chat_list "
            "WHERE group_id = '' AND title LIKE ? ESCAPE '\\' AND user_id NOT IN "
            "(SELECT user_id FROM contact WHERE name LIKE ? ESCAPE '\\' "
            "OR user_nick LIKE ? ESCAPE '\\')",
            std::move(args));
    }
    co_return format(rows);
}

QCoro::Task<> ContactModel::replaceAll(DbRows contacts) const
{
    const QList<DbBatchResults> results
        = co_await ImDb::writeBatches(replacement(table(), contacts));
    // The number has to follow the batches that replacement builds.
    if (results.size() != 2)
        throw std::runtime_error("[contact] no open database");
    for (const DbBatchResults &batch : results) {
        for (const DbBatchResult &r : batch) {
            if (!r.ok)
                throw std::runtime_error(("[contact] row refused: " + r.error).toStdString());
        }
    }
}

DbRows ContactModel::format(const DbRows &rows) const
{
    return dbMapEach(rows, [&](const DbRow &row) {
        DbRow m;
        for (const char *key : itemKeys)
            m.insert(QLatin1String(key), apiText(row.value(QLatin1String(key))));
        return m;
    });
}
