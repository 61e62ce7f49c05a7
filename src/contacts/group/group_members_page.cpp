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

#include <QPointer>
#include <QVBoxLayout>

namespace {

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
    : QWidget(parent)
{
    setObjectName(QStringLiteral("groupMembersPage"));
    QuilSearchBox::Options so;
    so.showCancel = false;
    so.bgColor = QColor(128, 128, 128, 50);
    const auto onSearch = [this](const QString &text) {
        detached(getList(text), "contacts", "group member search");
    };
    m_search = new QuilSearchBox(onSearch, onSearch, so);
    QVBoxLayout *column = PageFrame(this,
        PageFrame::Options()
            .background(Qt::white)
            .borderless()
            .title(lg(QStringLiteral("Group members")))
            .header(m_search))
                              .column;
    m_noData = new NoData(false);
    column->addWidget(m_noData, 1);

    auto *block = new QWidget;
    auto *blockColumn = new QVBoxLayout(block);
    const int pad = ri(Global::pagePadding);
    blockColumn->setContentsMargins(pad, pad, pad, 0);
    m_grid = new GroupMemberGrid;
    connect(m_grid, &GroupMemberGrid::memberTapped, this, [](const QVariantMap &member) {
        detached(openProfile(member), "contacts", "member profile");
    });
    blockColumn->addWidget(m_grid);
    const GroupPagedList::Fetch fetch = [this](QString keyword, int page) {
        return ChatApi::getGroupMembers(
            m_groupId, page, GroupValues::kPageSize, std::move(keyword));
    };
    m_list = new GroupPagedList(block, fetch, Footer::failed);
    connect(
        m_list, &GroupPagedList::pageArrived, this, [this](const QVariantList &items, int page) {
            if (page == 1)
                m_members.clear();
            m_members.append(items);
            refresh();
        });
    column->addWidget(m_list, 1);

    if (const auto id = AppRouter::first(params, QStringLiteral("group_id"));
        id && !id->isEmpty()) {
        m_groupId = *id;
        detached(getList(QString()), "contacts", "group members");
    }
    refresh();
}

void GroupMembersPage::refresh()
{
    const bool shows = !m_loading && !m_members.isEmpty();
    m_noData->setLoading(m_loading);
    m_noData->setVisible(!shows);
    m_list->setVisible(shows);
    m_grid->setMembers(m_members, &GroupValues::memberMapOpens);
}

QCoro::Task<> GroupMembersPage::getList(QString keyword)
{
    QPointer<GroupMembersPage> self(this);
    m_loading = true;
    refresh();
    QCoro::Task<> load = m_list->reload(std::move(keyword));
    co_await std::move(load);
    if (!self)
        co_return;
    m_loading = m_list->isReloading();
    refresh();
}

void GroupMembersPage::loadMore()
{
    if (!m_loading)
        m_list->loadMore();
}
