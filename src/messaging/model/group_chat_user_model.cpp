#include "messaging/model/group_chat_user_model.h"

// The optional keys a save copies when the map holds them; kept out of the coroutine body,
// where g++ 12 cannot hold a braced list of literals.
constexpr SqlText byMember = "user_id = ? AND group_id = ?";
constexpr const char *memberKeys[] = { "name", "avatar", "created_at" };

QCoro::Task<qint64> GroupChatUserModel::save(QVariantMap member) const
{
    const QVariant userId = member.value(QStringLiteral("user_id"));
    const QVariant groupId = member.value(QStringLiteral("group_id"));
    if (userId.isNull() || groupId.isNull())
        co_return 0;
    DbRow row { { QStringLiteral("group_id"), groupId }, { QStringLiteral("user_id"), userId } };
    dbCopyPresent(row, member, memberKeys);
    DbValues key;
    key << userId << groupId;
    const auto result = co_await ImDb::updateOrInsert(table(), row, byMember, key);
    co_return result.value_or(0);
}

DbRows GroupChatUserModel::format(const DbRows &rows) const
{
    return dbPickEach(rows, { "id", "group_id", "user_id", "name", "avatar", "created_at" });
}
