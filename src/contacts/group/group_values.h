// The group rules that depend on values only: who may edit, invite and open profiles, what the
// member grid and member lists show, and how pages of members are merged and stepped back.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace GroupValues {

inline constexpr int kPageSize = 40;

// The creator or an administrator.
bool canEdit(const QVariantMap &group);
// An editor, or anyone while the group allows invitations.
bool canInvite(const QVariantMap &group);
// The details' member cell opens the profile for an editor or while members may add friends.
bool detailsMemberOpens(const QVariantMap &group);
// The members page decides by the tapped member's own flags.
bool memberMapOpens(const QVariantMap &member);
// The details' more button: for an editor always, else while members are missing from the grid.
bool showsMoreButton(const QVariantMap &group, int listed);
// "%num% people" filled with member_count/max_member_count, each "" when missing.
QString peopleText(const QVariantMap &group);
// Editors see neither dissolve nor exit only as the creator of a dissolved group.
bool showsLeaveButton(const QVariantMap &group);

// `meta.last_page` of a page answer when it is a whole number; none otherwise.
std::optional<int> lastPageOf(const QVariantMap &answer);
// Appends the page's members to `list`: all of them into an empty list, else only those whose
// user_id is not listed yet (checked against the list as it grows).
void addMembers(QVariantList &list, const QVariantList &page);
// The page number after removing `removed` members: back by whole pages of 40 rounded up,
// never below 1.
int pageAfterRemoval(int page, int removed);
// Whether the member may be ticked for removal in select mode.
bool selectable(const QVariantMap &member);

} // namespace GroupValues
