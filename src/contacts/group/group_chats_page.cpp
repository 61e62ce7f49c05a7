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
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_search_box.h"
#include "shell/page_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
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
    QuilSearchBox::Options so;
    so.showCancel = false;
    so.bgColor = QColor(128, 128, 128, 50);
    const auto onSearch
        = [this](const QString &text) { detached(getList(text), "contacts", "group search"); };
    m_search = new QuilSearchBox(onSearch, onSearch, so);
    // Above the list while it has rows or a search text (so a search that finds nothing can
    // still be changed); alone "No data" stands.
    QVBoxLayout *column = PageFrame(this,
        PageFrame::Options()
            .background(Qt::white)
            .borderless()
            .title(lg(QStringLiteral("Group chats")))
            .header(m_search))
                              .column;
    m_noData = new NoData(false);
    column->addWidget(m_noData, 1);

    m_rows = new QWidget;
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const GroupPagedList::Fetch fetch = [](QString keyword, int page) {
        return ChatApi::getGroupList(std::move(keyword), page, GroupValues::kPageSize);
    };
    // A failed page leaves the footer ready for the next try.
    m_list = new GroupPagedList(m_rows, fetch, Footer::idle);
    connect(
        m_list, &GroupPagedList::pageArrived, this, [this](const QVariantList &items, int page) {
            if (page == 1)
                m_groups.clear();
            m_groups.append(items);
            refresh();
        });
    column->addWidget(m_list, 1);
    detached(getList(QString()), "contacts", "group list");
}

QList<QWidget *> GroupChatsPage::rows() const
{
    return m_rows->findChildren<QWidget *>(QStringLiteral("groupRow"), Qt::FindDirectChildrenOnly);
}

void GroupChatsPage::refresh()
{
    const bool any = !m_groups.isEmpty();
    m_search->setVisible(any || !m_list->keyword().isEmpty());
    m_noData->setLoading(m_loading && !any);
    m_noData->setVisible(!any);
    m_list->setVisible(any);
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
}

QCoro::Task<> GroupChatsPage::getList(QString keyword)
{
    QPointer<GroupChatsPage> self(this);
    m_loading = true;
    refresh();
    QCoro::Task<> load = m_list->reload(std::move(keyword));
    co_await std::move(load);
    if (!self)
        co_return;
    m_loading = m_list->isReloading();
    refresh();
}

void GroupChatsPage::loadMore()
{
    if (!m_loading)
        m_list->loadMore();
}
