/*
 * Shows one list, m_users, as rows or as a placeholder when it is empty. load() fills the list
 * from the service, remove() shortens it, and refresh() hands it to the model and picks what is
 * visible, so it has to follow each change. The constructor refreshes before the load, so the
 * placeholder stands until a non-empty answer arrives.
 */
#include "contacts/profile/black_list_page.h"

#include "contacts/friend_action.h"
#include "contacts/profile/black_list_rows.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "shell/components/full_list_view.h"
#include "shell/components/map_rows.h"
#include "shell/components/no_data.h"
#include "shell/page_frame.h"

#include <QPointer>
#include <QVBoxLayout>

BlackListPage::BlackListPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("blackListPage"));
    const PageFrame frame(this,
        PageFrame::Options()
            .background(Qt::white)
            .borderless()
            .title(lg(QStringLiteral("Blacklist")))
            .scroll());
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_noData = new NoData(false);
    column->addWidget(m_noData, 1);
    m_model = new MapRowModel(QStringLiteral("user_id"), QStringLiteral("name"), this);
    m_view = new FullListView;
    m_view->setObjectName(QStringLiteral("blackRows"));
    // Only the button takes a tap.
    m_view->viewport()->setCursor(Qt::ArrowCursor);
    auto *delegate = new BlackListDelegate(m_view);
    connect(delegate, &BlackListDelegate::deleteTapped, this, &BlackListPage::remove);
    m_view->setItemDelegate(delegate);
    m_view->setModel(m_model);
    column->addWidget(m_view);
    // Under the rows, the rest of the page.
    m_filler = new QWidget;
    column->addWidget(m_filler, 1);
    frame.list->addWidget(body);
    refresh();
    detached(load(), "contacts", "blacklist");
}

QCoro::Task<> BlackListPage::load()
{
    QPointer<BlackListPage> self(this);
    const ResponseMap res = co_await FriendAction::blackList();
    const QVariant data = res.data();
    // The page may have closed during the request, so self is tested before a member is touched. A
    // failed answer, or one that is no list, leaves m_users as it was.
    if (!self || !res.isSuccess() || data.typeId() != QMetaType::QVariantList)
        co_return;
    m_users = data.toList();
    refresh();
}

void BlackListPage::refresh()
{
    const bool any = !m_users.isEmpty();
    // With no users the placeholder takes the page's height; otherwise the rows keep their own
    // height and the filler takes what is left.
    m_noData->setVisible(!any);
    m_view->setVisible(any);
    m_filler->setVisible(any);
    m_model->setMaps(m_users);
}

void BlackListPage::remove(int row)
{
    if (row < 0 || row >= m_users.size())
        return;
    // The map is copied here and carried through both callbacks; the row number is not used after
    // this point. Nothing leaves m_users until the service call reports done.
    const QVariantMap user = m_users.at(row).toMap();
    QPointer<BlackListPage> self(this);
    UI::confirm(lg(QStringLiteral("Are you sure to remove from the blacklist?")), [self, user] {
        if (!self)
            return;
        const QVariant id = user.value(QStringLiteral("user_id"));
        detached(FriendAction::removeFromBlack({ { QStringLiteral("user_id"), id } },
                     [self, user] {
                         if (!self)
                             return;
                         // By identity, since other rows may have gone meanwhile.
                         const qsizetype at = self->m_users.indexOf(user);
                         if (at >= 0)
                             self->m_users.removeAt(at);
                         self->refresh();
                     }),
            "contacts", "remove from the blacklist");
    });
}
