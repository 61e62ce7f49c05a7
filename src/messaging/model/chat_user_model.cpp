#include "messaging/model/chat_user_model.h"

// The optional keys a save copies when the map holds them; kept out of the coroutine body,
// where g++ 12 cannot hold a braced list of literals.
constexpr SqlText byUserId = "user_id = ?";
constexpr const char *chatUserKeys[] = { "name", "avatar", "phone", "bio", "created_at" };

QCoro::Task<qint64> ChatUserModel::save(QVariantMap user) const
{
    const QVariant userId = user.value(QStringLiteral("user_id"));
    if (!user.contains(QStringLiteral("user_id")) || userId.isNull())
        co_return 0;
    DbRow row { { QStringLiteral("user_id"), userId } };
    for (const char *key : chatUserKeys) {
        const QString k = QLatin1String(key);
        if (user.contains(k))
            row.insert(k, user.value(k));
    }
    DbValues key;
    key.append(userId);
    const auto result = co_await ImDb::updateOrInsert(table(), row, byUserId, key);
    co_return result.value_or(0);
}

DbRows ChatUserModel::format(const DbRows &rows) const
{
    DbRows out;
    out.reserve(rows.size());
    for (const DbRow &row : rows) {
        DbRow m;
        for (const char *key : { "id", "user_id", "name", "avatar", "phone", "bio", "created_at" })
            m.insert(QLatin1String(key), row.value(QLatin1String(key)));
        out.append(std::move(m));
    }
    return out;
}
