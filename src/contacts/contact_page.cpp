/*
 * Builds the Contacts tab as a title bar with a search button above a friend list that takes the
 * remaining height. The constructor wires both and binds the page under "contact"; after that,
 * onShow starts a friend-list check that runs beside the page.
 */
#include "contacts/contact_page.h"

#include "contacts/contact_list.h"
#include "contacts/friend_action.h"
#include "contacts/search_contact_page.h"
#include "foundation/app_notifier.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "shell/components/asset_image.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_font.h"
#include "shell/page_frame.h"

#include <QLabel>
#include <QVBoxLayout>

ContactPage::ContactPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ContactPage"));
    auto *title = new QLabel;
    // The text is set in a followed callback, not once, so lg is asked again whenever AppNotifier
    // runs it.
    AppNotifier::follow(title, [title] { title->setText(lg(QStringLiteral("Contacts Book"))); });
    title->setObjectName(QStringLiteral("contactTitle"));
    title->setFont(QuilFont::fromStyle(AppTheme::current().titleLarge));
    m_search = new QuilButtonWidget(
        new AssetImage(QStringLiteral("assets/images/search_1.png"), QSizeF(r(44), r(44))),
        [] { openSearch(); });
    m_search->setObjectName(QStringLiteral("contactSearch"));
    QVBoxLayout *column = PageFrame(this,
        PageFrame::Options()
            .background(AppTheme::current().pageBackground)
            .middle(title)
            .trailing(m_search)
            .borderless()
            .staticBar())
                              .column;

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
    // Not awaited, so the tab does not wait for the table or the service; what is already in
    // memory shows meanwhile.
    detached(FriendAction::ensureListChecked(), "contact", "friend list on the Contacts tab");
}
