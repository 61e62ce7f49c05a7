#include "account/work/work_add_menu.h"

#include "foundation/app_notifier.h"
#include "foundation/app_router.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/asset_image.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_pop_menu.h"

#include <QHBoxLayout>
#include <QPointer>

WorkAddMenu::WorkAddMenu(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("workAddMenu"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    QuilPopMenu::Options o;
    o.position = QuilMenuPosition::bottom;
    o.menuType = QuilMenuType::vertical;
    QPointer<WorkAddMenu> self(this);
    m_menu = new QuilPopMenu(
        [self]() -> QCoro::Task<QuilMenuEntries> {
            co_return self ? self->m_entries : QuilMenuEntries {};
        },
        new AssetImage(QStringLiteral("assets/images/plus.png"), QSizeF(r(44), r(44))),
        PressType::singleClick, o);
    row->addWidget(m_menu);
    createMenuItem();
    m_listener = AppNotifier::addPageListener([self] {
        if (self)
            self->createMenuItem();
    });
}

WorkAddMenu::~WorkAddMenu()
{
    AppNotifier::removePageListener(m_listener);
}

void WorkAddMenu::createMenuItem()
{
    m_entries.clear();
    m_entries.append(QuilMenuItem::make(lg(QStringLiteral("Create task")),
        QStringLiteral("assets/images/add_task.png"),
        [] { AppRouter::navigateTo(QStringLiteral("/pages/add_task")); }));
    m_menu->update();
}
