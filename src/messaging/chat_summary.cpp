/*
 * Folds messages into a chat's summary map and turns that map into the values kept in the chat's
 * row. A message is first reduced to the few values a summary needs, then applied to the summary
 * in place; applyMessage does the same on a copy. The stored form is read from the result, with
 * defaults for what is missing. Nothing is remembered between calls, so the caller must pass each
 * result on to the next message.
 */
#include "messaging/chat_summary.h"

#include "messaging/map_fields.h"
#include "messaging/model/message_record.h"
#include "messaging/variant_text.h"

bool ChatSummary::isConversationMessageType(const QString &type)
{
    // A message without a type arrives here as "" and so counts as part of the conversation.
    return type != QLatin1String("response");
}

QString ChatSummary::text(const QVariant &value)
{
    return VariantText::textOf(value);
}

qint64 ChatSummary::toInt(const QVariant &value, qint64 fallback)
{
    if (!value.isValid() || value.isNull())
        return fallback;
    if (value.metaType() == QMetaType::fromType<MessageStatus>())
        return MessageRecord::storedStatus(value.value<MessageStatus>());
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return value.toLongLong();
    default:
        break;
    }
    // Text such as "12" is parsed here, while "abc" goes on to the fallback. A boolean gives the
    // fallback too: its text is no number and the last step takes only a Double.
    bool ok = false;
    const qint64 n = value.toString().toLongLong(&ok);
    if (ok)
        return n;
    const double d = value.toDouble(&ok);
    // Takes a whole double whose text has an exponent, which the parse above refuses; 2.5 gives
    // the fallback.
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
// Only an empty QString counts as absent besides null and invalid: a 0 or false is a value and
// wins over what follows it. The result is invalid when nothing is present.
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

namespace {
// The summary fields a chat row stores, in the map's order.
enum StoredField : size_t {
    sAction,
    sContent,
    sCount,
    sMsgType,
    sSendUserId,
    sStatus,
    sTime,
    sUnread,
    sUpdatedAt,
    storedFieldCount
};
using StoredFields = MapFields<storedFieldCount>;
// An enum value is the position of its name here, so a new field must go into both lists at its
// sorted place.
constexpr StoredFields::Names storedFieldNames { "action", "content", "count", "msg_type",
    "send_user_id", "status", "time", "unread", "updated_at" };
static_assert(StoredFields::inMapOrder(storedFieldNames));
} // namespace

QVariantMap ChatSummary::applyMessage(
    const QVariantMap &summary, const QVariantMap &message, bool received)
{
    QVariantMap out = summary;
    apply(out, message, received);
    return out;
}

ChatSummary::Message ChatSummary::messageOf(const QVariantMap &message)
{
    return messageOf(message.value(QStringLiteral("type")),
        message.value(QStringLiteral("msg_type")), message.value(QStringLiteral("time")),
        message.value(QStringLiteral("created_at")), message.value(QStringLiteral("data")),
        message.value(QStringLiteral("content")), message.value(QStringLiteral("send_user_id")),
        message.value(QStringLiteral("status")), message.value(QStringLiteral("action")));
}

// A stored row (msg_type, content) and a message being sent (type, data) give the same result.
// Status and action stay variants, so that apply() can tell a missing one from a given one.
ChatSummary::Message ChatSummary::messageOf(const QVariant &type, const QVariant &msgType,
    const QVariant &time, const QVariant &createdAt, const QVariant &data, const QVariant &content,
    const QVariant &sendUserId, const QVariant &status, const QVariant &action)
{
    Message m;
    m.type = text(firstPresent({ type, msgType }));
    m.time = text(firstPresent({ time, createdAt }));
    m.content = text(firstPresent({ data, content }));
    m.sendUserId = text(sendUserId);
    m.status = status;
    m.action = action;
    return m;
}

void ChatSummary::apply(QVariantMap &out, const QVariantMap &message, bool received)
{
    apply(out, messageOf(message), received);
}

void ChatSummary::apply(QVariantMap &out, const Message &message, bool received)
{
    if (!isConversationMessageType(message.type))
        return;
    // Every message of a batch changes its summary: its fields are found once, then set in place.
    MapFieldsEdit<storedFieldCount> s(out, storedFieldNames);
    // Read before the summary changes below.
    const QString summaryTime = text(firstPresent({ s.value(sTime), s.value(sUpdatedAt) }));
    const qint64 count = toInt(s.value(sCount), 0);
    // The counters move before the age check below, so a received message that comes late is still
    // counted. With count 3, a received message gives 4 and unread 1; an own message leaves 3 and
    // any unread mark already set.
    if (received) {
        s.set(sCount, count + 1);
        s.set(sUnread, 1);
    } else {
        s.set(sCount, count);
        const QVariant unread = s.value(sUnread);
        if (!unread.isValid() || unread.isNull())
            s.set(sUnread, 0);
    }
    const QString &messageTime = message.time;
    // The times are compared as text, so they must share one format that sorts by time: "10:05" is
    // older than "10:07" and stops here. Equal times pass, so of two such messages the one applied
    // last is shown. A missing time on either side also lets the message through.
    if (!summaryTime.isEmpty() && !messageTime.isEmpty() && messageTime < summaryTime)
        return;
    s.set(sContent, message.content);
    s.set(sMsgType, message.type);
    s.set(sSendUserId, message.sendUserId);
    // A message without a status keeps the summary's, and 1 is used when neither has one.
    const QVariant status = firstPresent({ message.status, s.value(sStatus) });
    s.set(sStatus, status.isValid() ? status : QVariant(1));
    const QVariant action = firstPresent({ message.action, s.value(sAction) });
    s.set(sAction, text(action));
    s.set(sTime, messageTime);
    s.set(sUpdatedAt, messageTime);
}

QVariantMap ChatSummary::storedFields(const QVariantMap &summary)
{
    const Stored f = stored(summary);
    return { { QStringLiteral("content"), f.content }, { QStringLiteral("msg_type"), f.msgType },
        { QStringLiteral("send_user_id"), f.sendUserId }, { QStringLiteral("action"), f.action },
        { QStringLiteral("status"), f.status }, { QStringLiteral("time"), f.time },
        { QStringLiteral("updated_at"), f.updatedAt }, { QStringLiteral("count"), f.count },
        { QStringLiteral("unread"), f.unread } };
}

ChatSummary::Stored ChatSummary::stored(const QVariantMap &summary)
{
    // Every batch stores each chat it touched: one walk over the summary.
    const StoredFields s(summary, storedFieldNames);
    Stored f;
    f.content = text(s.value(sContent));
    f.msgType = text(s.value(sMsgType));
    f.sendUserId = text(s.value(sSendUserId));
    f.action = text(s.value(sAction));
    f.status = storedStatus(s.value(sStatus), 1);
    const QVariant time = s.value(sTime);
    const QVariant updated = s.value(sUpdatedAt);
    // Each time stands in for the other when that one is empty: no time and updated_at "10:05"
    // store "10:05" in both.
    f.time = text(time).isEmpty() ? updated : time;
    f.updatedAt = text(updated).isEmpty() ? time : updated;
    f.count = toInt(s.value(sCount), 0);
    f.unread = MessageRecord::dbFlag(s.value(sUnread), 0);
    return f;
}
