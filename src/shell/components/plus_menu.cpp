/*
 * Puts a pop menu behind a plus icon and keeps its entries cached. remake() fills the cache from
 * the caller's function, once in the constructor and again on each page notification; the menu's
 * builder coroutine hands out a copy of the cache whenever it runs. The listener is added last and
 * removed in the destructor.
 */
#include "shell/components/plus_menu.h"

#include "foundation/app_notifier.h"
#include "foundation/units.h"
#include "shell/components/asset_image.h"
#include "shell/page_frame.h"

#include <QPointer>
#include <QVBoxLayout>

PlusMenu::PlusMenu(
    std::function<QuilMenuEntries()> makeEntries, QuilPopMenu::Options options, QWidget *parent)
    : QWidget(parent)
    , m_makeEntries(std::move(makeEntries))
{
    PageFrame::bareColumn(this);
    options.position = QuilMenuPosition::bottom;
    options.menuType = QuilMenuType::vertical;
    // Turns null when the widget is destroyed, so a late builder call gives an empty menu and a
    // late notification does nothing.
    QPointer<PlusMenu> self(this);
    m_menu = new QuilPopMenu(
        [self]() -> QCoro::Task<QuilMenuEntries> {
            // A copy: co_return of a member would move it out, emptying the next opening.
            QuilMenuEntries entries = self ? self->m_entries : QuilMenuEntries {};
            co_return entries;
        },
        new AssetImage(QStringLiteral("assets/images/plus.png"), QSizeF(r(44), r(44))),
        PressType::singleClick, options, this);
    layout()->addWidget(m_menu);
    // Must follow the creation of m_menu, which remake() updates.
    remake();
    m_listener = AppNotifier::addPageListener([self] {
        if (self)
            self->remake();
    });
}

PlusMenu::~PlusMenu()
{
    AppNotifier::removePageListener(m_listener);
}

void PlusMenu::remake()
{
    m_entries = m_makeEntries();
    m_menu->update();
}
