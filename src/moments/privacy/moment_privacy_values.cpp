/*
 * Converts the moment privacy settings between the user info, the save form and the labels shown.
 * readFromUser accepts loosely typed values and settles missing or odd ones; savedStrangerLimit
 * turns the typed count into the number that form then writes beside the other settings. The
 * labels are for display and leave the stored codes as they are.
 */
#include "moments/privacy/moment_privacy_values.h"

#include "foundation/api_value_parse.h"
#include "foundation/lg.h"

#include <algorithm>

namespace {
bool present(const QVariantMap &m, const QString &key)
{
    const auto it = m.constFind(key);
    return it != m.constEnd() && it->isValid() && !it->isNull();
}

// Doubles, bools and texts do not count as integers here; a limit of such a type goes through text
// parsing instead.
bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}
} // namespace

void MomentPrivacyValues::readFromUser(const QVariantMap &user)
{
    const auto privacy = apiStringKeyedMap(user.value(QStringLiteral("moment_privacy")));
    if (!privacy)
        return;
    const QVariantMap &p = *privacy;
    whoCanSee = present(p, QStringLiteral("whoCanSee"))
        ? apiText(p.value(QStringLiteral("whoCanSee")))
        : QStringLiteral("friends");
    friendViewRange = present(p, QStringLiteral("friendViewRange"))
        ? apiText(p.value(QStringLiteral("friendViewRange")))
        : QStringLiteral("all");
    const QVariant allow = p.value(QStringLiteral("allowStrangers"));
    // Strict on type: the number 1 or the text "true" reads as false.
    allowStrangers = allow.typeId() == QMetaType::Bool && allow.toBool();
    const QVariant limit = p.value(QStringLiteral("strangerLimit"));
    // An integer is taken as it stands, without the 1..50 limit. Other present values are parsed
    // as text, giving 10 when that fails, and an absent or null limit keeps the earlier one.
    if (isInteger(limit)) {
        strangerLimit = limit.toLongLong();
    } else if (present(p, QStringLiteral("strangerLimit"))) {
        bool ok = false;
        const qint64 parsed = apiText(limit).trimmed().toLongLong(&ok);
        strangerLimit = ok ? parsed : 10;
    }
    allowUserIds = stringList(p.value(QStringLiteral("allowUserIds")));
    denyUserIds = stringList(p.value(QStringLiteral("denyUserIds")));
}

QStringList MomentPrivacyValues::stringList(const QVariant &value)
{
    // A lone text or number is not wrapped into a list. A missing key ends here too, so reading a
    // user without ids clears the earlier ones.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return {};
    QStringList out;
    for (const QVariant &v : value.toList()) {
        const QString t = apiText(v);
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

qint64 MomentPrivacyValues::savedStrangerLimit(const QString &typed)
{
    bool ok = false;
    const qint64 v = typed.trimmed().toLongLong(&ok);
    // "0" gives 1, "80" gives 50 and " 7 " gives 7. Digits too large for qint64 fail to parse and
    // so give 10, not 50.
    return std::clamp<qint64>(ok ? v : 10, 1, 50);
}

// Writes savedLimit, not the strangerLimit member. An empty id list goes out as an empty text.
Form MomentPrivacyValues::form(qint64 savedLimit) const
{
    return {
        { QStringLiteral("who_can_see"), whoCanSee },
        { QStringLiteral("friend_view_range"), friendViewRange },
        { QStringLiteral("allow_strangers"),
            allowStrangers ? QStringLiteral("1") : QStringLiteral("0") },
        { QStringLiteral("stranger_limit"), QString::number(savedLimit) },
        { QStringLiteral("allow_user_ids"), allowUserIds.join(u',') },
        { QStringLiteral("deny_user_ids"), denyUserIds.join(u',') },
    };
}

QString MomentPrivacyValues::whoLabel(const QString &who)
{
    if (who == u"only_me")
        return lg(QStringLiteral("Only me"));
    if (who == u"allow_list")
        return lg(QStringLiteral("Selected friends only"));
    if (who == u"deny_list")
        return lg(QStringLiteral("Hide from selected friends"));
    // Reached by "friends" and by any unknown code, which is shown this way but not changed.
    return lg(QStringLiteral("All friends"));
}

QString MomentPrivacyValues::rangeLabel(const QString &range)
{
    if (range == u"3d")
        return lg(QStringLiteral("Last 3 days"));
    if (range == u"1m")
        return lg(QStringLiteral("Last month"));
    if (range == u"6m")
        return lg(QStringLiteral("Last 6 months"));
    return lg(QStringLiteral("All posts"));
}
