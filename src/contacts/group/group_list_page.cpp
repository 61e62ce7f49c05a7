/*
 * Runs the searches of a list page and gathers their items in m_items. A derived constructor calls
 * frameWithSearch(), then setUpList(), then search(), because a search draws through refresh() and
 * loads through m_list. Each page that arrives is gathered and drawn at once.
 */
#include "contacts/group/group_list_page.h"

#include "contacts/group/group_values.h"
#include "foundation/api/chat_api.h"
#include "foundation/detached_task.h"
#include "shell/components/no_data.h"
#include "shell/components/quil_search_box.h"
#include "shell/page_frame.h"

#include <QPointer>
#include <QVBoxLayout>

GroupListPage::GroupListPage(const char *searchWhat, QWidget *parent)
    : QWidget(parent)
{
    QuilSearchBox::Options so;
    so.showCancel = false;
    so.bgColor = QColor(128, 128, 128, 50);
    // The pointer is kept, not the text, so searchWhat must outlive the page, as a string literal
    // does.
    const auto onSearch = [this, searchWhat](const QString &text) { search(text, searchWhat); };
    m_search = new QuilSearchBox(onSearch, onSearch, so);
    m_noData = new NoData(false);
}

QVBoxLayout *GroupListPage::frameWithSearch(const QString &title)
{
    QVBoxLayout *column = PageFrame(
        this, PageFrame::Options().background(Qt::white).borderless().title(title).header(m_search))
                              .column;
    column->addWidget(m_noData, 1);
    return column;
}

void GroupListPage::showListWhenLoaded()
{
    const bool shows = !m_loading && !m_items.isEmpty();
    m_noData->setLoading(m_loading);
    m_noData->setVisible(!shows);
    m_list->setVisible(shows);
}

GroupPagedList::Fetch GroupListPage::membersOf(const QString *groupId)
{
    // The id is read through the pointer at each fetch, so the string must live as long as the
    // list.
    return [groupId](QString keyword, int page) {
        return ChatApi::getGroupMembers(*groupId, page, GroupValues::kPageSize, std::move(keyword));
    };
}

void GroupListPage::setUpList(
    QWidget *content, GroupPagedList::Fetch fetch, Footer onFailure, Gather gather)
{
    m_list = new GroupPagedList(content, std::move(fetch), onFailure);
    connect(m_list, &GroupPagedList::pageArrived, this,
        [this, gather](const QVariantList &items, int page) {
            if (page == 1)
                m_items.clear();
            gather(m_items, items);
            refresh();
        });
}

void GroupListPage::search(const QString &keyword, const char *what)
{
    detached(getList(keyword), "contacts", what);
}

QCoro::Task<> GroupListPage::getList(QString keyword)
{
    QPointer<GroupListPage> self(this);
    m_loading = true;
    refresh();
    QCoro::Task<> load = m_list->reload(std::move(keyword));
    co_await std::move(load);
    if (!self)
        co_return;
    // The list is asked instead of assuming false: if a later search is still reloading when this
    // one ends, the page stays loading.
    m_loading = m_list->isReloading();
    refresh();
}

void GroupListPage::loadMore()
{
    if (!m_loading)
        m_list->loadMore();
}
