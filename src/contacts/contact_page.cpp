#include "contacts/contact_page.h"

#include "contacts/contact_list.h"
#include "contacts/friend_action.h"
#include "contacts/search_contact_page.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "shell/components/asset_image.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_font.h"
#include "shell/components/quil_navigation_bar.h"

#include <QLabel>
#include <QVBoxLayout>

ContactPage::ContactPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ContactPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppTheme::current().pageBackground);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *title = new QLabel(lg(QStringLiteral("Contacts Book")));
    title->setObjectName(QStringLiteral("contactTitle"));
    title->setFont(QuilFont::fromStyle(AppTheme::current().titleLarge));
    m_search = new QuilButtonWidget(
        new AssetImage(QStringLiteral("assets/images/search_1.png"), QSizeF(r(44), r(44))),
        [] { openSearch(); });
    m_search->setObjectName(QStringLiteral("contactSearch"));
    QuilNavigationBar::Options bar;
    bar.middle = title;
    bar.trailing = m_search;
    bar.showBorder = false;
    bar.transitionBetweenRoutes = false;
    column->addWidget(new QuilNavigationBar(this, bar));

    m_list = new ContactList(this);
    column->addWidget(m_list, 1);
    bind(QStringLiteral("contact"));
}

void ContactPage::openSearch()
{
    UI::fullScreenPopup(new SearchContactPage(QString()));
}

void ContactPage::onShow()
{
    detached(FriendAction::ensureListChecked(), "contact", "friend list on the Contacts tab");
}
