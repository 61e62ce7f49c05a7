/*
 * Answers questions about permissions and paging from variant maps of groups, members and page
 * answers. Nothing is kept between calls, and only addMembers() changes an argument. canEdit()
 * underlies inviting, opening a member from the details and the more button, so a change to it
 * reaches all three.
 */
#include "contacts/group/group_values.h"

#include "contacts/profile/profile_values.h"
#include "foundation/lg.h"

#include <cmath>

namespace GroupValues {

namespace {
bool flag(const QVariantMap &m, const char *key)
{
    return ProfileValues::isTrue(m.value(QLatin1String(key)));
}

// Without this a missing count could not be told from a real one; peopleText() with member_count
// 12 and no maximum fills in "12/".
QString countText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    return v.toString();
}
} // namespace

bool canEdit(const QVariantMap &group)
{
    return flag(group, "is_creator") || flag(group, "is_admin");
}

bool canInvite(const QVariantMap &group)
{
    return canEdit(group) || flag(group, "allow_invite");
}

bool detailsMemberOpens(const QVariantMap &group)
{
    return canEdit(group) || flag(group, "can_add_friend");
}

bool memberMapOpens(const QVariantMap &member)
{
    return flag(member, "is_creator") || flag(member, "is_admin") || flag(member, "can_add_friend");
}

bool showsMoreButton(const QVariantMap &group, int listed)
{
    if (canEdit(group))
        return true;
    const QVariant count = group.value(QStringLiteral("member_count"));
    const int type = count.typeId();
    // A count held as text, even "50", does not pass; a double passes when it has no fraction.
    // With 40 listed, a count of 41 shows the button and 40 does not.
    const bool integer = type == QMetaType::Int || type == QMetaType::LongLong
        || type == QMetaType::UInt || type == QMetaType::ULongLong
        || (type == QMetaType::Double && count.toDouble() == std::floor(count.toDouble()));
    return integer && count.toLongLong() > listed;
}

QString peopleText(const QVariantMap &group)
{
    QString text = lg(QStringLiteral("%num% people"));
    text.replace(QStringLiteral("%num%"),
        countText(group.value(QStringLiteral("member_count"))) + QLatin1Char('/')
            + countText(group.value(QStringLiteral("max_member_count"))));
    return text;
}

bool showsLeaveButton(const QVariantMap &group)
{
    return !(flag(group, "is_creator") && flag(group, "is_stop"));
}

std::optional<int> lastPageOf(const QVariantMap &answer)
{
    const QVariant last
        = answer.value(QStringLiteral("meta")).toMap().value(QStringLiteral("last_page"));
    const int type = last.typeId();
    if (type == QMetaType::Int || type == QMetaType::LongLong)
        return int(last.toLongLong());
    if (type == QMetaType::Double) {
        const double n = last.toDouble();
        // Infinity equals its own floor, so it has to be ruled out before the conversion to int. A
        // value of 3.0 gives 3, while 2.5 gives none.
        if (std::isfinite(n) && n == std::floor(n))
            return int(n);
    }
    return std::nullopt;
}

void addMembers(QVariantList &list, const QVariantList &page)
{
    // The page is taken as it stands here, so duplicates within it are not looked for.
    if (list.isEmpty()) {
        list = page;
        return;
    }
    for (const QVariant &m : page) {
        // Ids are compared as text, so the number 7 and the text "7" are the same member. Members
        // without an id all compare as "", so at most one of them is appended.
        const QString id = m.toMap().value(QStringLiteral("user_id")).toString();
        bool listed = false;
        for (const QVariant &have : std::as_const(list)) {
            if (have.toMap().value(QStringLiteral("user_id")).toString() == id) {
                listed = true;
                break;
            }
        }
        if (!listed)
            list.append(m);
    }
}

int pageAfterRemoval(int page, int removed)
{
    // Adding 39 before the division rounds up: 40 removed gives 79 / 40 = 1 page back, 41 gives 80
    // / 40 = 2, so page 5 becomes 3. A negative count is treated as 0 and leaves the page alone.
    const int back = (qMax(0, removed) + kPageSize - 1) / kPageSize;
    return qMax(1, page - back);
}

bool selectable(const QVariantMap &member)
{
    // The creator can never be ticked, and an administrator only when the can_set_admin flag is
    // set in that member's own map.
    return !flag(member, "is_creator")
        && (!flag(member, "is_admin") || flag(member, "can_set_admin"));
}

} // namespace GroupValues
