#include "messaging/chat_logic.h"

namespace {
QString textOf(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}
} // namespace

QString ChatLogic::getUUID(const QVariantMap &chat)
{
    const QString group = textOf(chat.value(QStringLiteral("group_id")));
    QString user = textOf(chat.value(QStringLiteral("user_id")));
    if (user.isEmpty())
        user = textOf(chat.value(QStringLiteral("id")));
    const QString key = group + QLatin1Char('_') + user;
    if (key == QLatin1String("_")) {
        const QString own = textOf(chat.value(QStringLiteral("uuid")));
        return own.isEmpty() ? key : own;
    }
    return key;
}
