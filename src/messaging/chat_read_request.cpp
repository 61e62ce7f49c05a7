/*
 * Turns a chat or message map into the small map of a read receipt, with a missing or null id read
 * as empty text.
 */
#include "messaging/chat_read_request.h"

namespace {

QString text(const QVariant &v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

} // namespace

std::optional<QVariantMap> ChatReadRequest::build(const QVariantMap &chat)
{
    const QString userId = text(chat.value(QStringLiteral("user_id")));
    const QString groupId = text(chat.value(QStringLiteral("group_id")));
    if (userId.isEmpty() && groupId.isEmpty())
        return std::nullopt;
    QString id = text(chat.value(QStringLiteral("uuid")));
    // Group "7" alone gives the key "7_" and so the uuid "7_:chat-read"; user "5" alone gives
    // "_5:chat-read". A bare "_" is what two empty ids join to, so it names no chat and is
    // replaced too.
    if (id.isEmpty() || id == QLatin1String("_"))
        id = groupId + QLatin1Char('_') + userId;
    return QVariantMap { { QStringLiteral("action"), QStringLiteral("chat-read") },
        { QStringLiteral("user_id"), userId }, { QStringLiteral("group_id"), groupId },
        { QStringLiteral("uuid"), id + QStringLiteral(":chat-read") } };
}

QVariantMap ChatReadRequest::readReceipt(const QVariantMap &message)
{
    return { { QStringLiteral("action"), QStringLiteral("read") },
        { QStringLiteral("uuid"),
            text(message.value(QStringLiteral("uuid"))) + QStringLiteral(":read") },
        { QStringLiteral("user_id"), text(message.value(QStringLiteral("user_id"))) },
        { QStringLiteral("group_id"), text(message.value(QStringLiteral("group_id"))) } };
}
