#include "contacts/group/group_members_page.h"

#include "contacts/group/group_member_grid.h"
#include "contacts/group/group_values.h"
#include "foundation/api/chat_api.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/no_data.h"
#include "shell/components/pull_refresh.h"
#include "shell/components/quil_navigation_bar.h"
#include "shell/components/quil_search_box.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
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
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QuilNavigationBar::Options bar;
    bar.showBorder = false;
    auto *navigation = new QuilNavigationBar(this, bar);
    navigation->setTitle(lg(QStringLiteral("Group members")));
    column->addWidget(navigation);

    QuilSearchBox::Options so;
    so.showCancel = false;
    so.bgColor = QColor(128, 128, 128, 50);
    const auto onSearch = [this](const QString &text) {
        m_keyword = text;
        m_loading = true;
        refresh();
        detached(getList(), "contacts", "group member search");
    };
    m_search = new QuilSearchBox(onSearch, onSearch, so);
    column->addWidget(m_search);
    m_noData = new NoData(false);
    column->addWidget(m_noData, 1);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    const int pad = ri(Global::pagePadding);
    bodyColumn->setContentsMargins(pad, pad, pad, 0);
    bodyColumn->setSpacing(0);
    m_grid = new GroupMemberGrid;
    connect(m_grid, &GroupMemberGrid::memberTapped, this, [](const QVariantMap &member) {
        detached(openProfile(member), "contacts", "member profile");
    });
    bodyColumn->addWidget(m_grid);
    m_footerLabel = new QLabel;
    m_footerLabel->setObjectName(QStringLiteral("loadMoreFooter"));
    m_footerLabel->setAlignment(Qt::AlignCenter);
    m_footerLabel->setFixedHeight(60);
    QPalette grey = m_footerLabel->palette();
    grey.setColor(QPalette::WindowText, QColor(0xFF9E9E9E));
    m_footerLabel->setPalette(grey);
    bodyColumn->addWidget(m_footerLabel);
    bodyColumn->addStretch(1);
    m_scroll->setWidget(body);
    PullRefresh::Options po;
    po.onLoad = [this] { loadMore(); };
    po.loadThreshold = 100;
    m_pull = new PullRefresh(m_scroll, po);
    column->addWidget(m_pull, 1);

    if (const auto id = AppRouter::first(params, QStringLiteral("group_id"));
        id && !id->isEmpty()) {
        m_groupId = *id;
        m_loading = true;
        detached(getList(), "contacts", "group members");
    }
    refresh();
}

QString GroupMembersPage::footerText() const
{
    switch (m_footer) {
    case Footer::idle:
        return lg(QStringLiteral("Pull up to load more"));
    case Footer::loading:
        return lg(QStringLiteral("Loading..."));
    case Footer::failed:
        return lg(QStringLiteral("Load failed"));
    case Footer::noMore:
        break;
    }
    return QString();
}

void GroupMembersPage::refresh()
{
    const bool shows = !m_loading && !m_members.isEmpty();
    m_noData->setLoading(m_loading);
    m_noData->setVisible(!shows);
    m_pull->setVisible(shows);
    m_grid->setMembers(m_members, &GroupValues::memberMapOpens);
    m_footerLabel->setText(footerText());
}

QCoro::Task<> GroupMembersPage::getList()
{
    QPointer<GroupMembersPage> self(this);
    m_page = 1;
    m_lastPage = 1;
    QCoro::Task<> data = getData();
    co_await std::move(data);
    if (!self)
        co_return;
    m_loading = false;
    refresh();
}

QCoro::Task<> GroupMembersPage::getData()
{
    QPointer<GroupMembersPage> self(this);
    const int page = m_page;
    const QString keyword = m_keyword;
    std::optional<QVariantList> data;
    std::optional<int> last;
    try {
        QCoro::Task<ResponseMap> call
            = ChatApi::getGroupMembers(m_groupId, page, GroupValues::kPageSize, keyword);
        const ResponseMap answer = co_await std::move(call);
        last = GroupValues::lastPageOf(answer.map);
        if (answer.isSuccess() && last && answer.data().typeId() == QMetaType::QVariantList)
            data = answer.data().toList();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[group] members page" << page << "not loaded:" << e.what();
    }
    if (!self)
        co_return;
    if (keyword != m_keyword || page != m_page) {
        emit pageSettled();
        co_return;
    }
    if (!data) {
        // The failed page is asked again on the next load.
        if (page > 1)
            m_page = page - 1;
        m_footer = Footer::failed;
        refresh();
        emit pageSettled();
        co_return;
    }
    m_lastPage = *last;
    if (page == 1)
        m_members.clear();
    m_members.append(*data);
    m_footer = page < m_lastPage ? Footer::idle : Footer::noMore;
    refresh();
    emit pageSettled();
}

void GroupMembersPage::loadMore()
{
    if (m_footer == Footer::loading || m_loading || m_page >= m_lastPage)
        return;
    ++m_page;
    m_footer = Footer::loading;
    m_footerLabel->setText(footerText());
    detached(getData(), "contacts", "more group members");
}
