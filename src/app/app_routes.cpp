/*
 * Fills AppRouter with the table of paths and the three tabs. No page is built while this runs:
 * each entry holds a small function that creates its page when the router calls it. Those
 * functions also settle how the route's parameters reach the page: whole, as single values taken
 * out with AppRouter::first, as a plain map, or not at all. The root path is the one entry that
 * chooses between two pages, by the login state, and that changes the router's path list.
 */
#include "app/app_routes.h"

#include "account/devices/devices_page.h"
#include "account/devices/remove_page.h"
#include "account/me/my_page.h"
#include "account/me/myinfo_page.h"
#include "account/notify/system_notify_page.h"
#include "account/pages/login_page.h"
#include "account/qr/my_qr_page.h"
#include "account/qr/scan_page.h"
#include "account/register/find_password_page.h"
#include "account/register/register_page.h"
#include "account/settings/language_page.h"
#include "account/settings/setting_page.h"
#include "account/settings/settings_page.h"
#include "account/web/pc_web_page.h"
#include "account/web/web_view_page.h"
#include "account/work/quick_service_page.h"
#include "account/work/smart_screen_page.h"
#include "account/work/wallet_page.h"
#include "chat/chat_page.h"
#include "chat/index_page.h"
#include "contacts/contact_page.h"
#include "contacts/group/group_chat_info_page.h"
#include "contacts/group/group_chats_page.h"
#include "contacts/group/group_info_page.h"
#include "contacts/group/group_members_manage_page.h"
#include "contacts/group/group_members_page.h"
#include "contacts/group/group_qr_page.h"
#include "contacts/profile/add_friend_page.h"
#include "contacts/profile/black_list_page.h"
#include "contacts/profile/chat_info_page.h"
#include "contacts/profile/info_page.h"
#include "contacts/profile/remark_page.h"
#include "contacts/profile/search_user_page.h"
#include "foundation/app_router.h"
#include "foundation/console.h"
#include "foundation/global.h"
#include "moments/detail/moment_detail_page.h"
#include "moments/feed/moments_page.h"
#include "moments/privacy/moment_privacy_page.h"
#include "moments/publish/moment_publish_page.h"
#include "shell/default_page.h"
#include "shell/not_found_page.h"
#include "shell/tab_page.h"

#include <QDebug>

namespace {

// Each value is copied as RouteParams holds it, while routes that need a single text ask
// AppRouter::first instead.
QVariantMap toMap(const RouteParams &params)
{
    QVariantMap m;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

QVariantMap wholeMap(const RouteParams &p)
{
    return toMap(p);
}

} // namespace

// The pages are created without a parent, so whoever calls a builder has to take ownership of the
// result. A new page needs its include above and its own path here.
void AppRoutes::define()
{
    // Builds the page for a path that has no entry; the parameters are ignored.
    AppRouter::setNotFound([](const RouteParams &) -> QWidget * { return new NotFoundPage(); });

    // The return type is spelled out because the two branches return different classes, from which
    // a lambda cannot deduce one common type.
    AppRouter::define(QStringLiteral("/"), [](const RouteParams &params) -> QWidget * {
        // The map is built only when this logging category is enabled, since qCDebug skips its
        // arguments otherwise.
        qCDebug(lcTrace).noquote() << "[router] route params:" << toMap(params);
        // Asked each time the root is opened and not once at registration, so the same path leads
        // to the tabs after a login and to the login page after a logout.
        if (Global::isLogin())
            return new TabPage();
        // A reference, because the router's own list has to change; editing a copy would have no
        // effect.
        auto &list = AppRouter::pathList();
        list.clear();
        // The login page is created here directly and not by navigating to it, so the list is set
        // by hand to name the page really shown. Whatever it held before is gone, and it ends with
        // this one path.
        list.append(QStringLiteral("/pages/login"));
        return new LoginPage();
    });
    AppRouter::define(QStringLiteral("/default"),
        [](const RouteParams &) -> QWidget * { return new DefaultPage(); });

    // Opens the same page as the root does without a login, but leaves the path list alone.
    AppRouter::define(QStringLiteral("/pages/login"),
        [](const RouteParams &) -> QWidget * { return new LoginPage(); });
    // The "my" tab below builds this page class too; the route makes a separate instance.
    AppRouter::define(
        QStringLiteral("/pages/my"), [](const RouteParams &) -> QWidget * { return new MyPage(); });
    AppRouter::define(QStringLiteral("/pages/myinfo"),
        [](const RouteParams &) -> QWidget * { return new MyinfoPage(); });
    // The settings pages.
    AppRouter::define(QStringLiteral("/pages/language"),
        [](const RouteParams &) -> QWidget * { return new LanguagePage(); });
    // Differs by one letter from the next path, "/pages/setting", which opens another page class.
    // A link with the wrong one still opens a page, so the mistake does not show as not found.
    AppRouter::define(QStringLiteral("/pages/settings"),
        [](const RouteParams &) -> QWidget * { return new SettingsPage(); });
    AppRouter::define(QStringLiteral("/pages/setting"),
        [](const RouteParams &) -> QWidget * { return new SettingPage(); });
    AppRouter::define(QStringLiteral("/pages/register"),
        [](const RouteParams &) -> QWidget * { return new RegisterPage(); });
    AppRouter::define(QStringLiteral("/pages/find_password"),
        [](const RouteParams &) -> QWidget * { return new FindPasswordPage(); });
    // The page receives the whole parameter set and picks its own keys, so a new key for it needs
    // no change here. The other routes that pass p on unchanged work the same way.
    AppRouter::define(QStringLiteral("/pages/info"),
        [](const RouteParams &p) -> QWidget * { return new InfoPage(p); });
    // The route's parameters are not passed on; opened by path, the page starts from an empty
    // argument.
    AppRouter::define(QStringLiteral("/pages/remark"),
        [](const RouteParams &) -> QWidget * { return new RemarkPage({}); });
    AppRouter::define(QStringLiteral("/pages/chat_info"),
        [](const RouteParams &p) -> QWidget * { return new ChatInfoPage(p); });
    AppRouter::define(QStringLiteral("/pages/group_chat_info"),
        [](const RouteParams &p) -> QWidget * { return new GroupChatInfoPage(p); });
    // The path is in the singular but opens the GroupChatsPage class; a single group's information
    // has the separate path above.
    AppRouter::define(QStringLiteral("/pages/group_chat"),
        [](const RouteParams &) -> QWidget * { return new GroupChatsPage(); });
    AppRouter::define(QStringLiteral("/pages/group_members"),
        [](const RouteParams &p) -> QWidget * { return new GroupMembersPage(p); });
    AppRouter::define(QStringLiteral("/pages/group_members_manage"),
        [](const RouteParams &p) -> QWidget * { return new GroupMembersManagePage(p); });
    AppRouter::define(QStringLiteral("/pages/add_friend"),
        [](const RouteParams &) -> QWidget * { return new AddFriendPage(); });
    AppRouter::define(QStringLiteral("/pages/search_user"),
        [](const RouteParams &) -> QWidget * { return new SearchUserPage(); });
    AppRouter::define(QStringLiteral("/pages/blacklist"),
        [](const RouteParams &) -> QWidget * { return new BlackListPage(); });
    AppRouter::define(QStringLiteral("/pages/moments"), [](const RouteParams &p) -> QWidget * {
        // The optional is handed over as it is, so the page can tell a missing user_id from an
        // empty one.
        return new MomentsPage(AppRouter::first(p, QStringLiteral("user_id")));
    });
    AppRouter::define(
        QStringLiteral("/pages/moment_detail"), [](const RouteParams &p) -> QWidget * {
            bool ok = false;
            // A missing moment_id becomes an empty text, which fails to parse just like "abc",
            // "12x" or a number too large for 64 bits. All of these reach the page as 0, while
            // "42" arrives as 42.
            const qint64 id = AppRouter::first(p, QStringLiteral("moment_id"))
                                  .value_or(QString())
                                  .toLongLong(&ok);
            return new MomentDetailPage(ok ? id : 0);
        });
    // ChatPage takes a plain QVariantMap and not RouteParams, hence the conversion.
    AppRouter::define(QStringLiteral("/pages/chat"),
        [](const RouteParams &p) -> QWidget * { return new ChatPage(wholeMap(p)); });
    AppRouter::define(QStringLiteral("/pages/moment_publish"),
        [](const RouteParams &) -> QWidget * { return new MomentPublishPage(); });
    AppRouter::define(QStringLiteral("/pages/moment_privacy"),
        [](const RouteParams &) -> QWidget * { return new MomentPrivacyPage(); });
    // QR cards, the scanner and the group join page.
    AppRouter::define(QStringLiteral("/pages/my_qr"),
        [](const RouteParams &) -> QWidget * { return new MyQRPage(); });
    // Takes the route's parameters, unlike the QR card route before it, which ignores them.
    AppRouter::define(QStringLiteral("/pages/scan"),
        [](const RouteParams &p) -> QWidget * { return new ScanPage(p); });
    AppRouter::define(QStringLiteral("/pages/group_qr"),
        [](const RouteParams &p) -> QWidget * { return new GroupQRPage(p); });
    AppRouter::define(QStringLiteral("/pages/group_info"),
        [](const RouteParams &p) -> QWidget * { return new GroupInfoPage(p); });
    AppRouter::define(QStringLiteral("/pages/devices"),
        [](const RouteParams &) -> QWidget * { return new DevicesPage(); });
    AppRouter::define(QStringLiteral("/pages/remove"),
        [](const RouteParams &) -> QWidget * { return new RemovePage(); });
    AppRouter::define(QStringLiteral("/pages/system_notify"),
        [](const RouteParams &) -> QWidget * { return new SystemNotifyPage(); });
    AppRouter::define(QStringLiteral("/pages/wallet"),
        [](const RouteParams &) -> QWidget * { return new WalletPage(); });
    AppRouter::define(QStringLiteral("/pages/quick_service"),
        [](const RouteParams &) -> QWidget * { return new QuickServicePage(); });
    AppRouter::define(QStringLiteral("/pages/smart_screen"),
        [](const RouteParams &) -> QWidget * { return new SmartScreenPage(); });
    AppRouter::define(QStringLiteral("/pages/web"), [](const RouteParams &p) -> QWidget * {
        // Both values stay optional, so the page itself decides what a missing address or title
        // means. The next route differs: it turns a missing address into an empty text first.
        return new WebViewPage(AppRouter::first(p, QStringLiteral("url")),
            AppRouter::first(p, QStringLiteral("title")));
    });
    AppRouter::define(QStringLiteral("/pages/pcweb"), [](const RouteParams &p) -> QWidget * {
        // An absent address shows as the empty text.
        return new PcWebPage(AppRouter::first(p, QStringLiteral("url")).value_or(QString()));
    });

    // The title is passed as a plain key without lg, so registering the tab does not fix it to the
    // language in use at that moment. The same goes for the two tabs below. The cast gives the
    // builder the return type QWidget *, as the route builders state it. The tabs are added in the
    // order index, contact, my.
    AppRouter::addTabPage({ QStringLiteral("index"),
        [] { return static_cast<QWidget *>(new IndexPage()); }, QStringLiteral("Message"),
        QStringLiteral("assets/images/chat.png"), QStringLiteral("assets/images/chat_1.png"), {} });
    AppRouter::addTabPage(
        { QStringLiteral("contact"), [] { return static_cast<QWidget *>(new ContactPage()); },
            QStringLiteral("Contacts"), QStringLiteral("assets/images/contact.png"),
            QStringLiteral("assets/images/contact_1.png"), {} });
    // Uses the same page class as "/pages/my", but as a tab with its own instance.
    AppRouter::addTabPage({ QStringLiteral("my"),
        [] { return static_cast<QWidget *>(new MyPage()); }, QStringLiteral("Me"),
        QStringLiteral("assets/images/my.png"), QStringLiteral("assets/images/my_1.png"), {} });
}
