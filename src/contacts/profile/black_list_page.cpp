#include "contacts/profile/black_list_page.h"

#include "contacts/friend_action.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "shell/components/list_cell.h"
#include "shell/components/no_data.h"
#include "shell/components/small_button.h"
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
    m_host = frame.list;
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
