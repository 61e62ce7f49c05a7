/*
 * Turns chat_list rows into summary maps, and clears or finds single rows. The list load passes
 * format one row at a time and the searches pass whole results with fewer columns, so a column
 * that was not selected must still give a usable value. rawFor goes around format and returns the
 * row as stored.
 */
#include "messaging/model/chat_model.h"

#include "messaging/model/message_record.h"

namespace {

// A NULL column and one the query did not select both read as null here, and both become empty
// text.
QVariant textOrEmpty(const QVariant &v)
{
    return v.isNull() ? QVariant(QString()) : v;
}

// A summary keeps the stored number's own member, 5 included; any other number reads as error and
// a missing status as finish.
MessageStatus summaryStatus(const QVariant &stored)
{
    if (stored.isNull())
        return MessageStatus::finish;
    // Text that is no number leaves ok false and reads as error, not as status 0.
    bool ok = false;
    const qlonglong n = stored.toLongLong(&ok);
    if (!ok)
        return MessageStatus::error;
    // Compares through storedStatus instead of casting, so the members' own values need not equal
    // the stored numbers.
    for (const MessageStatus s : MessageRecord::statuses()) {
        if (MessageRecord::storedStatus(s) == n)
            return s;
    }
    return MessageStatus::error;
}

// NULL, a missing column, text that is no number and numbers such as 2 all give false.
bool isOne(const QVariant &v)
{
    bool ok = false;
    return v.toLongLong(&ok) == 1 && ok;
}

} // namespace

DbRows ChatModel::format(const DbRows &rows) const
{
    return dbMapEach(rows, [&](const DbRow &row) {
        DbRow m;
        m.insert(QStringLiteral("id"), row.value(QStringLiteral("id")));
        m.insert(QStringLiteral("uuid"), row.value(QStringLiteral("uuid")));
        for (const char *key : { "user_id", "group_id", "send_user_id" })
            m.insert(QLatin1String(key), textOrEmpty(row.value(QLatin1String(key))));
        m.insert(QStringLiteral("avatar"), row.value(QStringLiteral("avatar")));
        const QVariant title = row.value(QStringLiteral("title"));
        m.insert(QStringLiteral("title"), title);
        // The name is a copy of the title; a name column in the row is not read.
        m.insert(QStringLiteral("name"), title);
        m.insert(QStringLiteral("username"), textOrEmpty(row.value(QStringLiteral("username"))));
        m.insert(QStringLiteral("content"), row.value(QStringLiteral("content")));
        m.insert(QStringLiteral("msg_type"), textOrEmpty(row.value(QStringLiteral("msg_type"))));
        QVariant time;
        // The first value that is not null wins. searchCount selects only updated_at, while the
        // message searches select time and created_at, so a message without a time shows when it
        // was created.
        for (const char *key : { "time", "updated_at", "created_at" }) {
            time = row.value(QLatin1String(key));
            if (!time.isNull())
                break;
        }
        m.insert(QStringLiteral("time"), textOrEmpty(time));
        const QVariant count = row.value(QStringLiteral("count"));
        m.insert(QStringLiteral("count"), count.isNull() ? QVariant(qlonglong(0)) : count);
        for (const char *key : { "unread", "remind", "show_nick", "is_top" })
            m.insert(QLatin1String(key), isOne(row.value(QLatin1String(key))));
        m.insert(QStringLiteral("chat_type"), row.value(QStringLiteral("chat_type")));
        m.insert(QStringLiteral("action"), row.value(QStringLiteral("action")));
        m.insert(QStringLiteral("status"),
            QVariant::fromValue(summaryStatus(row.value(QStringLiteral("status")))));
        return m;
    });
}

// With the time stored as null, getList sorts the emptied chat by its updated_at.
DbRow ChatModel::emptySummaryFields()
{
    return { { QStringLiteral("content"), QString(QLatin1String("")) },
        { QStringLiteral("msg_type"), QString(QLatin1String("")) },
        { QStringLiteral("send_user_id"), QString(QLatin1String("")) },
        { QStringLiteral("status"), MessageRecord::storedStatus(MessageStatus::finish) },
        { QStringLiteral("count"), 0 }, { QStringLiteral("unread"), 0 },
        { QStringLiteral("action"), QString(QLatin1String("")) },
        { QStringLiteral("time"), QVariant() } };
}

// An empty send_user_id marks the user's own line. A NULL one also keeps its status, since
// comparing NULL with <> is not true in SQL.
QCoro::Task<std::optional<qint64>> ChatModel::clearUnread(QString chatKey) const
{
    // The row's status is that of its last message: read when it was received; the user's own
    // last line keeps its sending or failed mark.
    static constexpr SqlText setRead
        = "count = 0, unread = 0, status = CASE WHEN send_user_id <> '' THEN ? ELSE status END "
          "WHERE uuid = ?";
    // The values follow the placeholders: the read status first, then the key.
    QList<DbValues> rows { dbArgs(MessageRecord::storedStatus(MessageStatus::read), chatKey) };
    QCoro::Task<DbBatchResults> update = updateRows(setRead, std::move(rows));
    const DbBatchResults done = co_await std::move(update);
    // A failed update gives nullopt, so callers can tell it from a successful one whose value is
    // 0.
    if (done.isEmpty() || !done.first().ok)
        co_return std::nullopt;
    co_return done.first().value;
}

// When several ids are given, userId wins over groupId, and chatKey is used only when both are
// empty.
QCoro::Task<std::optional<DbRow>> ChatModel::rawFor(
    QString chatKey, QString groupId, QString userId) const
{
    // Left unformatted, since format would replace the stored flags with bools and the status
    // number with a MessageStatus.
    ModelQuery find { .autoFormat = false };
    if (!userId.isEmpty()) {
        // The empty group_id keeps group rows out of a lookup by peer.
        find.where = "group_id = '' AND user_id = ?";
        find.whereArgs = dbArgs(userId);
    } else if (!groupId.isEmpty()) {
        find.where = "group_id = ?";
        find.whereArgs = dbArgs(groupId);
    } else {
        find.where = "uuid = ?";
        find.whereArgs = dbArgs(chatKey);
    }
    return getFirst(std::move(find));
}
