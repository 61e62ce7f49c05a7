/*
 * Turns a chat's summary map into the values one row of the chat list shows, and derives the
 * chat's key and the parameters for opening it. The map's values may come in several types, so
 * of() reads them through converters that settle on a default instead of failing. Some fields
 * steer several results: the status decides both the time text and the mark, and `remind` both the
 * muted flag and the look of the badge.
 */
#include "chat/chat_item.h"

#include "foundation/lg.h"
#include "foundation/time_format.h"
#include "messaging/chat_logic.h"
#include "messaging/model/chat_model.h"
#include "messaging/model/message_record.h"
#include "messaging/variant_text.h"
#include "shell/components/badge_value.h"

#include <cmath>
#include <limits>

namespace {

using VariantText::textOf;

// A flag as the summary holds it (a boolean), or as a local edit may (1, "1", "true").
bool truth(const QVariant &v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString)
        return v.toString() == QLatin1String("true") || v.toString() == QLatin1String("1");
    return MessageRecord::dbFlag(v) == 1;
}

MessageStatus statusOf(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<MessageStatus>())
        return v.value<MessageStatus>();
    // A chat without a status counts as finished, so it shows its time and no mark.
    if (!v.isValid() || v.isNull())
        return MessageStatus::finish;
    return MessageRecord::statusFromStored(v);
}

// One line of text: breaks and tabs become blanks, so that a preview never wraps.
QString oneLine(QString text)
{
    // Each character is replaced one for one, so the length stays the same and a "\r\n" becomes
    // two blanks.
    for (QChar &c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

int ChatItem::countOf(const QVariantMap &chat)
{
    const QVariant v = chat.value(QStringLiteral("count"));
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        // Only a finite whole number below 1e9 in size is cast, which keeps the conversion to int
        // defined: 3.0 gives 3, while 3.5 gives 0.
        return std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e9 ? int(d) : 0;
    }
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok)
        return 0;
    // Larger numbers are clamped rather than wrapped: 5000000000 becomes 2147483647, not some
    // unrelated count.
    return int(qBound(
        qlonglong(std::numeric_limits<int>::min()), n, qlonglong(std::numeric_limits<int>::max())));
}

ChatItem ChatItem::of(const QVariantMap &chat, const QDateTime &now)
{
    ChatItem item;
    item.title = oneLine(textOf(chat.value(QStringLiteral("title"))));
    // Whether the row is a group follows from a non-empty `group_id`; `chat_type` is not
    // consulted.
    item.group = !textOf(chat.value(QStringLiteral("group_id"))).isEmpty();
    item.pinned = truth(chat.value(QStringLiteral("is_top")));
    const bool remind = truth(chat.value(QStringLiteral("remind")));
    item.muted = !remind;

    const MessageStatus status = statusOf(chat.value(QStringLiteral("status")));
    item.time = status == MessageStatus::sending
        ? lg(QStringLiteral("Sending"))
        : quilFormatTime(textOf(chat.value(QStringLiteral("time"))), now);

    const QString username = textOf(chat.value(QStringLiteral("username")));
    if (!username.isEmpty()) {
        item.senderName = oneLine(username);
        item.senderPrefix = item.senderName + QStringLiteral(": ");
    }

    const QVariant content = chat.value(QStringLiteral("content"));
    const bool hasContent = content.isValid() && !content.isNull();
    const QString msgType = textOf(chat.value(QStringLiteral("msg_type")));
    // One line shows far less than this; a huge text is not walked on every paint.
    constexpr qsizetype previewChars = 300;
    // The cut comes before oneLine(), so at most 300 characters are copied and walked.
    item.preview = hasContent
        ? oneLine(ChatModel::chatContent(msgType, textOf(content)).left(previewChars))
        : QString();

    // A message with a sender's id came from someone else, so its status gives no sending or error
    // mark. Without content the chat does not count as received, and the mark can still show.
    const bool received
        = hasContent && !textOf(chat.value(QStringLiteral("send_user_id"))).isEmpty();
    if (!received && msgType != QLatin1String("tip")) {
        if (status == MessageStatus::sending)
            item.mark = StatusMark::sending;
        else if (status == MessageStatus::error)
            item.mark = StatusMark::error;
    }

    // A count wins over the unread flag: 3 gives a numbered badge, while 0 or less gives a dot if
    // `unread` is set and otherwise leaves the badge as it was.
    const int count = countOf(chat);
    if (count >= 1) {
        item.badge = Badge::count;
        item.badgeText = BadgeValue::text(count);
        item.badgeMuted = !remind;
    } else if (truth(chat.value(QStringLiteral("unread")))) {
        item.badge = Badge::dot;
    }
    return item;
}

QString ChatItem::chatKeyOf(const QVariantMap &chat)
{
    QVariantMap ids = chat;
    // Removed from a copy before the key is made, so the key cannot depend on the summary's own
    // `id`.
    ids.remove(QStringLiteral("id"));
    return ChatLogic::getUUID(ids);
}

QVariantMap ChatItem::openParams(const QVariantMap &chat)
{
    QVariantMap params;
    // A key the chat lacks is still inserted, with an invalid value, so the result always holds
    // all seven.
    for (const char *key :
        { "uuid", "user_id", "group_id", "avatar", "title", "chat_type", "show_nick" })
        params.insert(QLatin1String(key), chat.value(QLatin1String(key)));
    return params;
}
