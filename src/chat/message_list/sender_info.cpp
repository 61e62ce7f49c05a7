#include "chat/message_list/sender_info.h"

#include "foundation/global.h"
#include "messaging/im_message_action.h"
#include "messaging/model/chat_user_model.h"
#include "messaging/model/group_chat_user_model.h"

QString SenderInfo::keyOf(const QVariantMap &message)
{
    return QStringLiteral("user_") + message.value(QStringLiteral("send_user_id")).toString();
}

QCoro::Task<> SenderInfo::load(QVariantMap message)
{
    const QString key = keyOf(message);
    // Made empty now so that rows listen to it before the store answers.
    Global::chatUserInfo(key);
    const QString sender = message.value(QStringLiteral("send_user_id")).toString();
    const QString group = message.value(QStringLiteral("group_id")).toString();
    std::optional<DbRow> row;
    if (group.isEmpty())
        row = co_await ImMessageAction::userModel().getFirst(
            { .where = "user_id = ?", .whereArgs = dbArgs(sender) });
    else
        row = co_await ImMessageAction::groupUserModel().getFirst(
            { .where = "user_id = ? AND group_id = ?", .whereArgs = dbArgs(sender, group) });
    if (!row)
        co_return;
    QVariantMap info;
    for (auto it = row->cbegin(); it != row->cend(); ++it)
        info.insert(it.key(), it.value());
    Global::chatUserInfo(key).set(info);
}
