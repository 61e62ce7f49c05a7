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
    dbCopyPresent(row, user, chatUserKeys);
    DbValues key;
    key.append(userId);
    const auto result = co_await ImDb::updateOrInsert(table(), row, byUserId, key);
    co_return result.value_or(0);
}

DbRows ChatUserModel::format(const DbRows &rows) const
{
    return dbPickEach(rows, { "id", "user_id", "name", "avatar", "phone", "bio", "created_at" });
}
