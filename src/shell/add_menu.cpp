/*
 * Builds the two entries of the plus menu and passes them, with a fixed font size, to the PlusMenu
 * base, which does the rest; choosing an entry opens the group picker or navigates to a page.
 */
#include "shell/add_menu.h"

#include "foundation/app_router.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/asset_image.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/pc_page_header.h"

namespace {

// 16 design units would be under 10 px; the size is read as logical pixels, as in the header.
constexpr qreal kMenuFontPx = 16;

QuilPopMenu::Options addOptions()
{
    QuilPopMenu::Options options;
    options.fontSize = kMenuFontPx;
    return options;
}

// Handed to PlusMenu as a function, not a finished list, so texts and sizes are worked out when it
// is called.
QuilMenuEntries addEntries()
{
    auto item = [](const char *title, const char *icon, std::function<void()> action) {
        auto entry
            = QuilMenuItem::make(lg(QString::fromLatin1(title)), QString(), std::move(action));
        entry->padding = QMarginsF(r(20), r(20), r(20), r(20));
        const QString path = QString::fromLatin1(icon);
        // A factory: each call makes a new image. The path is captured by value because `icon` is
        // gone by then.
        entry->image = [path] { return new AssetImage(path, QSizeF(r(40), r(40))); };
        return entry;
    };
    return {
        item("Create group chat", "assets/images/group_chat.png",
            [] { PcPageHeader::openGroupPicker(); }),
        item("Add friend", "assets/images/add_friend.png",
            [] { AppRouter::navigateTo(QStringLiteral("/pages/add_friend")); }),
    };
}

} // namespace

AddMenu::AddMenu(QWidget *parent)
    : PlusMenu(addEntries, addOptions(), parent)
{
    setObjectName(QStringLiteral("addMenu"));
}

PopupMenuController *AddMenu::controller() const
{
    return popMenu()->controller();
}
