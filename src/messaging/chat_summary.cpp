#include "messaging/chat_summary.h"

#include "messaging/model/message_record.h"

bool ChatSummary::isConversationMessageType(const QString &type)
{
    return type != QLatin1String("response");
}

QString ChatSummary::text(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    return value.toString();
}

qint64 ChatSummary::toInt(const QVariant &value, qint64 fallback)
{
    if (!value.isValid() || value.isNull())
        return fallback;
    if (value.metaType() == QMetaType::fromType<MessageStatus>())
        return MessageRecord::storedStatus(value.value<MessageStatus>());
    bool ok = false;
    const qint64 n = value.toString().toLongLong(&ok);
    if (ok)
        return n;
    const double d = value.toDouble(&ok);
    if (ok && d == double(qint64(d)) && value.metaType().id() == QMetaType::Double)
        return qint64(d);
    return fallback;
}

int ChatSummary::storedStatus(const QVariant &status, int fallback)
{
    if (status.metaType() == QMetaType::fromType<MessageStatus>())
        return MessageRecord::storedStatus(status.value<MessageStatus>());
    return int(toInt(status, fallback));
}

namespace {
QVariant firstPresent(std::initializer_list<QVariant> values)
{
    for (const QVariant &v : values) {
        if (v.isValid() && !v.isNull()
            && !(v.metaType().id() == QMetaType::QString && v.toString().isEmpty()))
            return v;
    }
    return {};
}
} // namespace

QVariantMap ChatSummary::applyMessage(
    const QVariantMap &summary, const QVariantMap &message, bool received)
{
    const QString type = text(firstPresent(
        { message.value(QStringLiteral("type")), message.value(QStringLiteral("msg_type")) }));
    QVariantMap out = summary;
    if (!isConversationMessageType(type))
        return out;
    const qint64 count = toInt(out.value(QStringLiteral("count")), 0);
    if (received) {
        out.insert(QStringLiteral("count"), count + 1);
        out.insert(QStringLiteral("unread"), 1);
    } else {
        out.insert(QStringLiteral("count"), count);
        const QVariant unread = out.value(QStringLiteral("unread"));
        if (!unread.isValid() || unread.isNull())
            out.insert(QStringLiteral("unread"), 0);
    }
    const QString summaryTime = text(firstPresent(
        { summary.value(QStringLiteral("time")), summary.value(QStringLiteral("updated_at")) }));
    const QString messageTime = text(firstPresent(
        { message.value(QStringLiteral("time")), message.value(QStringLiteral("created_at")) }));
    if (!summaryTime.isEmpty() && !messageTime.isEmpty() && messageTime < summaryTime)
        return out;
    out.insert(QStringLiteral("content"),
        text(firstPresent(
            { message.value(QStringLiteral("data")), message.value(QStringLiteral("content")) })));
    out.insert(QStringLiteral("msg_type"), type);
    out.insert(QStringLiteral("send_user_id"), text(message.value(QStringLiteral("send_user_id"))));
    const QVariant status = firstPresent(
        { message.value(QStringLiteral("status")), summary.value(QStringLiteral("status")) });
    out.insert(QStringLiteral("status"), status.isValid() ? status : QVariant(1));
    const QVariant action = firstPresent(
        { message.value(QStringLiteral("action")), summary.value(QStringLiteral("action")) });
    out.insert(QStringLiteral("action"), text(action));
    out.insert(QStringLiteral("time"), messageTime);
    out.insert(QStringLiteral("updated_at"), messageTime);
    return out;
}

QVariantMap ChatSummary::storedFields(const QVariantMap &summary)
{
    QVariantMap f;
    for (const char *key : { "content", "msg_type", "send_user_id", "action" })
        f.insert(QLatin1String(key), text(summary.value(QLatin1String(key))));
    f.insert(QStringLiteral("status"), storedStatus(summary.value(QStringLiteral("status")), 1));
    const QVariant time = summary.value(QStringLiteral("time"));
    const QVariant updated = summary.value(QStringLiteral("updated_at"));
    f.insert(QStringLiteral("time"), text(time).isEmpty() ? updated : time);
    f.insert(QStringLiteral("updated_at"), text(updated).isEmpty() ? time : updated);
    f.insert(QStringLiteral("count"), toInt(summary.value(QStringLiteral("count")), 0));
    f.insert(QStringLiteral("unread"),
        MessageRecord::dbFlag(summary.value(QStringLiteral("unread")), 0));
    return f;
}
