/*
 * Looks up one user by the typed keyword and opens the profile page for the result. The search box
 * writes its text to m_keyword, and its second callback starts search() from there. A found user
 * is placed in Global::searchUser() before this popup closes and the route opens; a failed search
 * leaves the popup open and is only logged.
 */
#include "contacts/profile/search_user_page.h"

#include "foundation/api/friend_api.h"
#include "foundation/app_router.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "shell/components/quil_search_box.h"

#include <QDebug>
#include <QPointer>
#include <QVBoxLayout>

SearchUserPage::SearchUserPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("searchUserPage"));
    QuilSearchBox::Options o;
    o.hintText = lg(QStringLiteral("Account/Phone"));
    o.autofocus = true;
    o.onCancel = [this] { UI::closePopup(this); };
    m_box = new QuilSearchBox([this](const QString &t) { m_keyword = t; },
        [this](const QString &t) {
            // search() takes no argument and reads the member, so the text is stored first.
            m_keyword = t;
            detached(search(), "contacts", "user search");
        },
        o);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_box);
    column->addStretch(1);
}

QCoro::Task<> SearchUserPage::search()
{
    // The page can be destroyed while the request is awaited; after that point it is reached only
    // through this pointer.
    QPointer<SearchUserPage> self(this);
    UI::showLoading();
    try {
        const ResponseMap res = co_await FriendApi::searchFriend(m_keyword);
        UI::hideLoading();
        const QVariant data = res.data();
        // Throwing sends a refused answer, or one whose data is not a map, down the same path as a
        // failed request.
        if (!res.isSuccess() || data.typeId() != QMetaType::QVariantMap)
            throw std::runtime_error("no user in the answer");
        Global::searchUser() = data.toMap();
        // Navigation goes ahead even if the page is already gone.
        if (self)
            UI::closePopup(self);
        // A second search replaces the profile the first one opened.
        co_await AppRouter::navigateTo(QStringLiteral("/pages/info"),
            NavigateOptions().replacing(
                AppRouter::isCurrentPage(QStringLiteral("/pages/info"), false)));
    } catch (const std::exception &e) {
        // Needed when the request itself throws, since that skips the call after the await.
        UI::hideLoading();
        qDebug().noquote() << "[search user]" << e.what();
    }
}
