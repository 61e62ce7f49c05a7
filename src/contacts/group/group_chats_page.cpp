#include "contacts/group/group_chats_page.h"

#include "contacts/group/group_rows.h"
#include "contacts/group/group_values.h"
#include "foundation/api/chat_api.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "shell/components/full_list_view.h"
#include "shell/components/no_data.h"
#include "shell/components/quil_search_box.h"
#include "shell/page_frame.h"

#include <QVBoxLayout>

namespace {

QCoro::Task<> openChat(QVariantMap group)
{
    // A group chat's key is its group id and an empty user id.
    group.remove(QStringLiteral("id"));
    group.insert(QStringLiteral("user_id"), QString());
    QCoro::Task<QVariant> open = AppRouter::toChat(std::move(group));
    co_await std::move(open);
}

} // namespace

GroupChatsPage::GroupChatsPage(QWidget *parent)
    : GroupListPage("group search", parent)
{
    setObjectName(QStringLiteral("groupChatsPage"));
    // Above the list while it has rows or a search text (so a search that finds nothing can
    // still be changed); alone "No data" stands.
    QVBoxLayout *column = frameWithSearch(lg(QStringLiteral("Group chats")));

    m_model = new GroupRowModel(GroupRowModel::Shape::group, this);
    m_view = groupRowsView(m_model, QStringLiteral("groupRows"));
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex &index) {
        detached(openChat(m_model->rows().at(index.row()).item), "contacts",
            "group chat from the group list");
    });
    const GroupPagedList::Fetch fetch = [](QString keyword, int page) {
        return ChatApi::getGroupList(std::move(keyword), page, GroupValues::kPageSize);
    };
    // A failed page leaves the footer ready for the next try.
    setUpList(m_view, fetch, Footer::idle);
    column->addWidget(list(), 1);
    search(QString(), "group list");
}

void GroupChatsPage::refresh()
{
    const bool any = !m_items.isEmpty();
    searchBox()->setVisible(any || !list()->keyword().isEmpty());
    noData()->setLoading(isLoading() && !any);
    noData()->setVisible(!any);
    list()->setVisible(any);
    m_model->setMaps(m_items);
}
