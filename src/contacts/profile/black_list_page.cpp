#include "contacts/profile/black_list_page.h"

#include "contacts/friend_action.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "shell/components/list_cell.h"
#include "shell/components/no_data.h"
#include "shell/components/quil_navigation_bar.h"
#include "shell/components/small_button.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

BlackListPage::BlackListPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("blackListPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    QuilNavigationBar::Options bar;
    bar.showBorder = false;
    auto *navigation = new QuilNavigationBar(this, bar);
    navigation->setTitle(lg(QStringLiteral("Blacklist")));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *holder = new QWidget;
    m_host = new QVBoxLayout(holder);
    m_host->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);
    rebuild();
    detached(load(), "contacts", "blacklist");
}

QCoro::Task<> BlackListPage::load()
{
    QPointer<BlackListPage> self(this);
    const ResponseMap res = co_await FriendAction::blackList();
    const QVariant data = res.data();
    if (!self || !res.isSuccess() || data.typeId() != QMetaType::QVariantList)
        co_return;
    m_users = data.toList();
    rebuild();
}

void BlackListPage::rebuild()
{
    if (m_body)
        m_body->deleteLater();
    m_body = new QWidget;
    auto *list = new QVBoxLayout(m_body);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    if (m_users.isEmpty()) {
        list->addWidget(new NoData(false), 1);
    } else {
        for (int i = 0; i < m_users.size(); ++i) {
            const QVariantMap user = m_users.at(i).toMap();
            SmallButton::Options red;
            red.bgColor = QColor(0xFFE53935);
            ListCell::Options o;
            o.goNext = false;
            o.enableHover = false;
            o.bottomLineHeight = 1;
            o.trailing
                = new SmallButton([this, i] { remove(i); }, lg(QStringLiteral("Delete")), red);
            auto *cell = new ListCell(user.value(QStringLiteral("name")).toString(), o);
            cell->setObjectName(QStringLiteral("blackRow"));
            list->addWidget(cell);
        }
        list->addStretch(1);
    }
    m_host->addWidget(m_body);
    m_body->show();
}

void BlackListPage::remove(int row)
{
    if (row < 0 || row >= m_users.size())
        return;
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
                         self->rebuild();
                     }),
            "contacts", "remove from the blacklist");
    });
}
