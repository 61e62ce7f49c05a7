// All members of one group as a grid, searched on the service and loaded 40 at a time; a tap
// opens a member's profile when that member's own flags allow it.
#pragma once

#include "contacts/group/group_list_page.h"
#include "foundation/app_router.h"

class GroupMemberGrid;

class GroupMembersPage : public GroupListPage {
    Q_OBJECT
public:
    explicit GroupMembersPage(const RouteParams &params, QWidget *parent = nullptr);

    const QString &groupId() const { return m_groupId; }
    const QVariantList &members() const { return m_items; }
    GroupMemberGrid *grid() const { return m_grid; }

private:
    void refresh() override;

    QString m_groupId;
    GroupMemberGrid *m_grid = nullptr;
};
