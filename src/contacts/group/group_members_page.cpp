/*
 * The base page's search fills m_items, and refresh() hands the whole list to the grid, which also
 * gets the rule for which members open a profile. A tap comes back as memberTapped with the
 * member's map, which becomes the parameters of the profile route.
 */
#include "contacts/group/group_members_page.h"

#include "contacts/group/group_member_grid.h"
#include "contacts/group/group_values.h"
#include "foundation/api/chat_api.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/no_data.h"
#include "shell/components/quil_search_box.h"
#include "shell/page_frame.h"

#include <QVBoxLayout>

namespace {

// Takes the map by value, because the signal's reference may be gone before navigation ends.
QCoro::Task<> openProfile(QVariantMap member)
{
    NavigateOptions options;
    options.params = std::move(member);
    QCoro::Task<QVariant> open
        = AppRouter::navigateTo(QStringLiteral("/pages/info"), std::move(options));
    co_await std::move(open);
}

} // namespace

GroupMembersPage::GroupMembersPage(const RouteParams &params, QWidget *parent)
    : GroupListPage("group member search", parent)
{
    setObjectName(QStringLiteral("groupMembersPage"));
    QVBoxLayout *column = frameWithSearch(lg(QStringLiteral("Group members")));

    auto *block = new QWidget;
    auto *blockColumn = new QVBoxLayout(block);
    const int pad = ri(Global::pagePadding);
    blockColumn->setContentsMargins(pad, pad, pad, 0);
    m_grid = new GroupMemberGrid;
    connect(m_grid, &GroupMemberGrid::memberTapped, this, [](const QVariantMap &member) {
        detached(openProfile(member), "contacts", "member profile");
    });
    blockColumn->addWidget(m_grid);
    // The address is passed because m_groupId is only filled in below, before the first search.
    setUpList(block, membersOf(&m_groupId), Footer::failed);
    column->addWidget(list(), 1);

    // With no group id nothing is searched for.
    if (const auto id = AppRouter::first(params, QStringLiteral("group_id"));
        id && !id->isEmpty()) {
        m_groupId = *id;
        search(QString(), "group members");
    }
    refresh();
}

void GroupMembersPage::refresh()
{
    showListWhenLoaded();
    m_grid->setMembers(m_items, &GroupValues::memberMapOpens);
}
