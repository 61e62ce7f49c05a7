#include "contacts/group/group_chats_page.h"

#include "contacts/group/group_badge.h"
#include "contacts/group/group_values.h"
#include "contacts/profile/profile_values.h"
#include "foundation/api/chat_api.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/card_divider.h"
#include "shell/components/hover_bg.h"
#include "shell/components/no_data.h"
#include "shell/components/pull_refresh.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_navigation_bar.h"
#include "shell/components/quil_search_box.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using ProfileValues::isTrue;

namespace {

QCoro::Task<> openChat(QVariantMap group)
{
    // A group chat's key is its group id and an empty user id.
    group.remove(QStringLiteral("id"));
    group.insert(QStringLiteral("user_id"), QString());
    QCoro::Task<QVariant> open = AppRouter::toChat(std::move(group));
    co_await std::move(open);
}

QWidget *groupRow(const QVariantMap &group)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    const int pad = ri(Global::pagePadding);
    row->setContentsMargins(pad, 0, pad, 0);
    row->setSpacing(ri(10));
    row->addWidget(new QuilAvatar(group, r(80)), 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, ri(20), 0, 0);
    column->setSpacing(ri(6));
    auto *title = new QLabel;
    title->setFont(AppTheme::current().titleMedium.font());
    title->setMinimumWidth(1);
    const QString text = group.value(QStringLiteral("title")).toString();
    title->setText(text);
    title->setToolTip(text);
    column->addWidget(title);
    auto *badgeRow = new QHBoxLayout;
    badgeRow->setContentsMargins(0, 0, 0, 0);
    if (isTrue(group.value(QStringLiteral("is_creator"))))
        badgeRow->addWidget(new GroupBadge(lg(QStringLiteral("The group chat I created")),
            QColor::fromRgba(GroupBadge::kGreen), 1.5));
    else if (isTrue(group.value(QStringLiteral("is_admin"))))
        badgeRow->addWidget(new GroupBadge(lg(QStringLiteral("The group chat I manage")),
            QColor::fromRgba(GroupBadge::kBlueAccent)));
    badgeRow->addStretch(1);
    column->addLayout(badgeRow);
    column->addSpacing(ri(20));
    column->addWidget(new CardDivider);
    row->addLayout(column, 1);
    auto *hover = new HoverBg(content,
        [group] { detached(openChat(group), "contacts", "group chat from the group list"); });
    hover->setObjectName(QStringLiteral("groupRow"));
    hover->setProperty("groupId", group.value(QStringLiteral("group_id")));
    return hover;
}

} // namespace

GroupChatsPage::GroupChatsPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("groupChatsPage"));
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
    navigation->setTitle(lg(QStringLiteral("Group chats")));
    column->addWidget(navigation);

    QuilSearchBox::Options so;
    so.showCancel = false;
    so.bgColor = QColor(128, 128, 128, 50);
    const auto onSearch = [this](const QString &text) {
        m_keyword = text;
        detached(getList(), "contacts", "group search");
    };
    m_search = new QuilSearchBox(onSearch, onSearch, so);
    // Above the list while it has rows or a search text (so a search that finds nothing can
    // still be changed); alone "No data" stands.
    column->addWidget(m_search);
    m_noData = new NoData(false);
    column->addWidget(m_noData, 1);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    m_rows = new QWidget;
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    bodyColumn->addWidget(m_rows);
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
    detached(getList(), "contacts", "group list");
}

QString GroupChatsPage::footerText() const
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

QList<QWidget *> GroupChatsPage::rows() const
{
    return m_rows->findChildren<QWidget *>(QStringLiteral("groupRow"), Qt::FindDirectChildrenOnly);
}

void GroupChatsPage::refresh()
{
    const bool any = !m_groups.isEmpty();
    m_search->setVisible(any || !m_keyword.isEmpty());
    m_noData->setLoading(m_loading && !any);
    m_noData->setVisible(!any);
    m_pull->setVisible(any);
    auto *rows = static_cast<QVBoxLayout *>(m_rows->layout());
    while (QLayoutItem *item = rows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const QVariant &g : std::as_const(m_groups))
        rows->addWidget(groupRow(g.toMap()));
    m_footerLabel->setText(footerText());
}

QCoro::Task<> GroupChatsPage::getList()
{
    QPointer<GroupChatsPage> self(this);
    m_loading = true;
    m_page = 1;
    m_lastPage = 1;
    refresh();
    QCoro::Task<> data = getData();
    co_await std::move(data);
    if (!self)
        co_return;
    m_loading = false;
    refresh();
}

QCoro::Task<> GroupChatsPage::getData()
{
    QPointer<GroupChatsPage> self(this);
    const int page = m_page;
    const QString keyword = m_keyword;
    std::optional<QVariantList> data;
    std::optional<int> last;
    try {
        QCoro::Task<ResponseMap> call
            = ChatApi::getGroupList(keyword, page, GroupValues::kPageSize);
        const ResponseMap answer = co_await std::move(call);
        last = GroupValues::lastPageOf(answer.map);
        if (answer.isSuccess() && last && answer.data().typeId() == QMetaType::QVariantList)
            data = answer.data().toList();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[group] group list page" << page << "not loaded:" << e.what();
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
        m_footer = Footer::idle;
        refresh();
        emit pageSettled();
        co_return;
    }
    m_lastPage = *last;
    if (page == 1)
        m_groups.clear();
    m_groups.append(*data);
    m_footer = page < m_lastPage ? Footer::idle : Footer::noMore;
    refresh();
    emit pageSettled();
}

void GroupChatsPage::loadMore()
{
    if (m_footer == Footer::loading || m_loading || m_page >= m_lastPage)
        return;
    ++m_page;
    m_footer = Footer::loading;
    m_footerLabel->setText(footerText());
    detached(getData(), "contacts", "more groups");
}
