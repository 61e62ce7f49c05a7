/*
 * Builds the whole page in its constructor: a box that looks like a search field, and a row with
 * the user's own ID and a QR button. The box takes no typing; it is the face of a button that
 * opens the real search page as a popup. Label texts and fonts are read once here, and nothing in
 * this class updates them later.
 */
#include "contacts/profile/add_friend_page.h"

#include "contacts/profile/search_user_page.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "foundation/user_action.h"
#include "shell/components/asset_image.h"
#include "shell/components/quil_button_widget.h"
#include "shell/page_frame.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

AddFriendPage::AddFriendPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("addFriendPage"));
    const AppTheme &theme = AppTheme::current();
    // The frame object is a temporary; only its column layout is kept, and the rows below go into
    // it.
    QVBoxLayout *column = PageFrame(this,
        PageFrame::Options()
            .background(theme.pageBackground)
            .title(lg(QStringLiteral("Add friend"))))
                              .column;

    auto *box = new QWidget;
    // The name has to match the selector in the style sheet, which keeps the white rounded
    // background from spreading to the icon and label inside.
    box->setObjectName(QStringLiteral("addFriendSearch"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(
        QStringLiteral("#addFriendSearch { background: white; border-radius: 5px; }"));
    auto *inner = new QHBoxLayout(box);
    inner->setContentsMargins(8, 8, 8, 8);
    inner->setSpacing(5);
    // This stretch and the equal one at the end keep the icon and hint centred.
    inner->addStretch(1);
    inner->addWidget(new AssetImage(QStringLiteral("assets/images/search.png"), QSizeF(18, 18)));
    auto *hint = new QLabel(lg(QStringLiteral("Account/Phone")));
    hint->setFont(theme.bodyMedium.font());
    inner->addWidget(hint);
    inner->addStretch(1);
    // Each click creates a new search page, so no earlier input is carried over.
    auto *search = new QuilButtonWidget(box, [] { UI::fullScreenPopup(new SearchUserPage()); });
    search->setHoverHighlight(false);
    m_search = search;
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(15, 10, 15, 10);
    searchRow->addWidget(search);
    column->addLayout(searchRow);

    auto *idRow = new QHBoxLayout;
    idRow->setSpacing(5);
    idRow->addStretch(1);
    // A missing username reads as an empty text, and the label then ends after the colon.
    const QString username = UserAction::info().value(QStringLiteral("username")).toString();
    m_id = new QLabel(lg(QStringLiteral("My ID")) + QStringLiteral("：") + username);
    m_id->setFont(theme.bodyMedium.font());
    idRow->addWidget(m_id);
    auto *qr = new QuilButtonWidget(
        new AssetImage(QStringLiteral("assets/images/qr.png"), QSizeF(24, 24)),
        [] { AppRouter::navigateTo(QStringLiteral("/pages/my_qr")); });
    idRow->addWidget(qr);
    idRow->addStretch(1);
    column->addLayout(idRow);
    // The last stretch takes the spare height, so both rows stay at the top.
    column->addStretch(1);
}
