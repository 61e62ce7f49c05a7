#include "shell/add_menu.h"

#include "foundation/app_notifier.h"
#include "foundation/app_router.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/asset_image.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_pop_menu.h"
#include "shell/pc_page_header.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {
// 16 design units would be under 10 px; the size is read as logical pixels, as in the header.
constexpr qreal kMenuFontPx = 16;
} // namespace

AddMenu::AddMenu(QWidget *parent)
    : QWidget(parent)
    , m_controller(new PopupMenuController(this))
{
    setObjectName(QStringLiteral("addMenu"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QuilPopMenu::Options options;
    options.controller = m_controller;
    options.position = QuilMenuPosition::bottom;
    options.menuType = QuilMenuType::vertical;
    options.fontSize = kMenuFontPx;
    auto *plus = new AssetImage(QStringLiteral("assets/images/plus.png"), QSizeF(r(44), r(44)));
    m_menu = new QuilPopMenu(
        [this]() -> QCoro::Task<QuilMenuEntries> {
            // A copy: co_return of a member would move it out, emptying the next opening.
            QuilMenuEntries entries = m_entries;
            co_return entries;
        },
        plus, PressType::singleClick, options, this);
    layout->addWidget(m_menu);
    createMenuItem();
    QPointer<AddMenu> self(this);
    m_pageListenerId = AppNotifier::addPageListener([self] {
        if (self)
            self->createMenuItem();
    });
}

AddMenu::~AddMenu()
{
    AppNotifier::removePageListener(m_pageListenerId);
}

void AddMenu::createMenuItem()
{
    auto item = [](const char *title, const char *icon, std::function<void()> action) {
        auto entry
            = QuilMenuItem::make(lg(QString::fromLatin1(title)), QString(), std::move(action));
        entry->padding = QMarginsF(r(20), r(20), r(20), r(20));
        const QString path = QString::fromLatin1(icon);
        entry->image = [path] { return new AssetImage(path, QSizeF(r(40), r(40))); };
        return entry;
    };
    m_entries = {
        item("Create group chat", "assets/images/group_chat.png",
            [] { PcPageHeader::openGroupPicker(); }),
        item("Add friend", "assets/images/add_friend.png",
            [] { AppRouter::navigateTo(QStringLiteral("/pages/add_friend")); }),
    };
    update();
}
