/*
 * Allows a recall to a group's administrator for each message, and otherwise only where the
 * message's `action` is "send".
 */
#include "chat/bubbles/recall_rule.h"

#include "messaging/chat_logic.h"

namespace RecallRule {

bool canRecall(const QVariantMap &message, const QVariantMap &topChat)
{
    // Only a real boolean counts: a 1 or "true" gives no administrator's right.
    const QVariant admin = topChat.value(QStringLiteral("is_admin"));
    if (topChat.value(QStringLiteral("chat_type")).toString() == QLatin1String("group")
        && admin.metaType() == QMetaType::fromType<bool>() && admin.toBool())
        return true;
    return message.value(QStringLiteral("action")).toString() == QLatin1String("send");
}

bool canRecall(const QVariantMap &message)
{
    return canRecall(message, ChatLogic::getLastChatInfo());
}

} // namespace RecallRule
