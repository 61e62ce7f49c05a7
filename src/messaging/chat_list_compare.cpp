/*
 * Tells whether two chat lists would draw the same rows in the same order. Cheap identity checks
 * come first, on the whole list and then on each pair of maps, before single keys are compared.
 * The message status is first reduced to the mark it draws, so a move between two unmarked states
 * is no difference.
 */
#include "messaging/chat_list_compare.h"

#include "messaging/model/message_record.h"

#include <QVariantMap>

namespace {

// What a row shows of the last message's status: a spinner while it is sent, a mark when it
// failed, nothing otherwise.
int statusMark(const QVariant &v)
{
    MessageStatus s = MessageStatus::finish;
    if (v.metaType() == QMetaType::fromType<MessageStatus>())
        s = v.value<MessageStatus>();
    else if (v.isValid() && !v.isNull())
        s = MessageRecord::statusFromStored(v);
    return s == MessageStatus::sending ? 1 : s == MessageStatus::error ? 2 : 0;
}

bool sameShown(const QVariant &a, const QVariant &b)
{
    // This check also guards the casts below, which read the maps in place instead of copying
    // them.
    if (a.metaType().id() != QMetaType::QVariantMap || b.metaType().id() != QMetaType::QVariantMap)
        return false;
    static const QLatin1String keys[] = { QLatin1String("uuid"), QLatin1String("title"),
        QLatin1String("avatar"), QLatin1String("content"), QLatin1String("msg_type"),
        QLatin1String("time"), QLatin1String("count"), QLatin1String("unread"),
        QLatin1String("remind"), QLatin1String("is_top"), QLatin1String("send_user_id") };
    const QVariantMap &x = *static_cast<const QVariantMap *>(a.constData());
    const QVariantMap &y = *static_cast<const QVariantMap *>(b.constData());
    if (x.isSharedWith(y))
        return true;
    for (const QLatin1String &key : keys) {
        // A key absent from both maps reads as an invalid value on both sides and counts as equal.
        if (x.value(key) != y.value(key))
            return false;
    }
    const QLatin1String status("status");
    return statusMark(x.value(status)) == statusMark(y.value(status));
}

} // namespace

bool ChatListCompare::same(const QVariantList &a, const QVariantList &b)
{
    if (a.constData() == b.constData() && a.size() == b.size())
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameShown(a.at(i), b.at(i)))
            return false;
    }
    return true;
}
