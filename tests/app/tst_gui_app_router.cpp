#include "account/web/pc_web_page.h"
#include "account/web/web_view_loader.h"
#include "account/web/web_view_page.h"
#include "app/app_wiring.h"
#include "chat/chat_page.h"
#include "contacts/profile/remark_page.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/my_navigator.h"
#include "foundation/placeholder_page.h"
#include "foundation/ui.h"
#include "foundation/web_view_plugin.h"
#include "moments/detail/moment_detail_page.h"
#include "moments/feed/moments_page.h"
#include "shell/not_found_page.h"
#include "support/fake_window_listener.h"
#include "support/test_util.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QtTest>

namespace {

// Keeps the confirm messages, which is where "alert:" texts end up, and ignores the rest. The
// confirm callback is dropped, so no dialog is ever accepted.
class RouterRecordingUi final : public UiBackend {
public:
    QStringList dialogs;
    void confirm(const QString &message, std::function<void()>, const ConfirmOptions &) override
    {
        dialogs.append(message);
    }
    void closeDialog() override { }
    QCoro::Task<> showActionSheet(QList<ActionSheetItem>, QString) override { co_return; }
    // Finishes at once with an invalid value. The view is deleted here because nothing will show
    // it or close it later.
    QCoro::Task<QVariant> fullScreenPopup(QWidget *view, bool) override
    {
        delete view;
        co_return QVariant();
    }
    QCoro::Task<> widgetPopup(QWidget *view, bool) override
    {
        delete view;
        co_return;
    }
    void closePopup(QWidget *, const QVariant &) override { }
    void toast(const QString &) override { }
    void showLoading(const QString &) override { }
    void hideLoading() override { }
};

// A page that keeps itself once, as a web page going back would.
class GuardedPage : public QWidget, public PopGuard {
public:
    int refusals = 1;
    // Compares first and counts down afterwards. With refusals at 1 the first call returns false
    // and leaves 0; the second finds 0 and lets the page go.
    bool willPop() override { return refusals-- <= 0; }
};

// Names a page for comparison. Placeholder pages share one class, so their own page name is used;
// other pages are told apart by their class name, and a missing page gives "none".
QString pageKind(QWidget *w)
{
    if (!w)
        return QStringLiteral("none");
    if (auto *p = qobject_cast<PlaceholderPage *>(w))
        return p->pageName();
    return QString::fromLatin1(w->metaObject()->className());
}

const QVariantMap signedInUser { { "id", 7 }, { "username", "alice" } };

} // namespace

// Route tests build web pages without starting the real engine.
class BlankWebViews : public WebViewFactory {
    class Blank : public WebView {
    public:
        // The widget is a member, so the pointer is valid just as long as this view object lives.
        QWidget *widget() override { return &w; }
        bool canGoBack() const override { return false; }
        bool canGoForward() const override { return false; }
        std::optional<QString> title() const override { return std::nullopt; }
        QUrl url() const override { return {}; }
        void goBack() override { }
        void goForward() override { }
        void reload() override { }
        QWidget w;
    };

public:
    // The request, the settings and the event callbacks are ignored, so no address is loaded and
    // no event is ever reported to the page.
    std::unique_ptr<WebView> create(
        const WebViewRequest &, const WebViewSettings &, WebViewEvents) override
    {
        return std::make_unique<Blank>();
    }
};

class TestAppRouter : public QObject {
    Q_OBJECT

    RouterRecordingUi ui;
    QStringList opened;
    std::unique_ptr<MyNavigator> root;
    // The right pane of the home shell that "/" shows while signed in.
    QPointer<MyNavigator> pane;
    std::unique_ptr<FakeWindowListener> window;
    BlankWebViews webViews;

    // The shell as it stands after start-up (signed out) or after sign-in (the pane mounted).
    void mount(bool signedIn)
    {
        pane = nullptr;
        // The old navigator and its pages go before the path list is emptied, so nothing they
        // leave in the list reaches the next test.
        root.reset();
        AppRouter::pathList().clear();
        AppRouter::loginShown = false;
        // Must be set before "/" is pushed, because that route shows the home shell or the login
        // page depending on whether a user is present.
        Global::userInfo().set(signedIn ? signedInUser : QVariantMap());
        root = std::make_unique<MyNavigator>();
        root->resize(800, 600);
        // The router finds the root navigator through this key, so it is pointed at the new one on
        // each mount.
        Global::navigatorKey() = root.get();
        root->pushNamed("/", RouteTransition::none);
        if (signedIn)
            pane = Global::innerNavigatorKey();
        // Emptied last, so that whatever the start-up pages may have recorded does not count
        // towards the test.
        ui.dialogs.clear();
        opened.clear();
    }

    // Starts a navigation and returns at once (the task waits for the page to close).
    static void go(const QString &text, NavigateOptions o = {})
    {
        // The returned task is dropped. A QCoro task starts running when it is called and goes on
        // without its handle, so the page is already on the stack when this returns and the tests
        // can check it directly.
        AppRouter::navigateTo(text, std::move(o));
    }

private slots:
    void initTestCase()
    {
        WebViewLoader::install(&webViews);
        window = std::make_unique<FakeWindowListener>();
        UI::install(&ui);
        AppWiring::install();
        AppRouter::setUp();
        // Records the address and reports success, so no real browser is started.
        AppRouter::setUrlOpener([this](const QUrl &u) {
            opened.append(u.toString());
            return true;
        });
    }

    void cleanupTestCase()
    {
        pane = nullptr;
        root.reset();
        window.reset();
        UI::install(nullptr);
        AppRouter::setUrlOpener({});
    }

    // The row gives the state, the pages opened beforehand and the call; the remaining columns are
    // what must be left. rootStack and paneStack list route names from bottom to top, and paths is
    // the router's own list, which spans both navigators.
    void navigateTo_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("clearStack");
        QTest::addColumn<QStringList>("rootStack");
        QTest::addColumn<QStringList>("paneStack");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QStringList>("browser");

        const QStringList none;
        const QStringList rootOnly { "/" };
        const QStringList paneStart { "/default" };
        const QStringList inPaths { "/", "/default" };
        // While signed out the root route is still named "/", but the path list records the login
        // page it shows. The two therefore differ in their first entry.
        const QStringList outPaths { "/pages/login" };

        QTest::newRow("signed out: page on the root navigator")
            << false << none << "/pages/register" << QVariantMap() << false << false
            << QStringList { "/", "/pages/register" } << none
            << QStringList { "/pages/login", "/pages/register" } << "RegisterPage" << none << none;
        QTest::newRow("signed in: page in the right pane")
            << true << none << "/pages/info" << QVariantMap { { "user_id", 42 } } << false << false
            << rootOnly << QStringList { "/default", "/pages/info?user_id=42" }
            << QStringList { "/", "/default", "/pages/info?user_id=42" } << "InfoPage" << none
            << none;
        // The parameters join the existing query with "&". The address is encoded as a single
        // value, so its colon, slashes and blank become %3A, %2F and %20, and the invalid value of
        // z leaves "z=".
        QTest::newRow("params after an existing query, blanks as %20, none as empty")
            << true << none << "/pages/web?title=A"
            << QVariantMap { { "url", "https://x.y/a b" }, { "z", QVariant() } } << false << false
            << rootOnly
            << QStringList { "/default", "/pages/web?title=A&url=https%3A%2F%2Fx.y%2Fa%20b&z=" }
            << QStringList { "/", "/default",
                   "/pages/web?title=A&url=https%3A%2F%2Fx.y%2Fa%20b&z=" }
            << "WebViewPage" << none << none;
        // The comparison is on the full route with its query: /pages/info with user_id 1 gives the
        // same text as the page on top, so the stack stays as it is.
        QTest::newRow("repeat of the page on top opens nothing")
            << true << QStringList { "/pages/info?user_id=1" } << "/pages/info"
            << QVariantMap { { "user_id", 1 } } << false << false << rootOnly
            << QStringList { "/default", "/pages/info?user_id=1" }
            << QStringList { "/", "/default", "/pages/info?user_id=1" } << "InfoPage" << none
            << none;
        // The names before and after are equal here. That a new page was built shows only in the
        // pointer check at the end of navigateTo().
        QTest::newRow("repeat with replace replaces the page")
            << true << QStringList { "/pages/info?user_id=1" } << "/pages/info"
            << QVariantMap { { "user_id", 1 } } << true << false << rootOnly
            << QStringList { "/default", "/pages/info?user_id=1" }
            << QStringList { "/", "/default", "/pages/info?user_id=1" } << "InfoPage" << none
            << none;
        QTest::newRow("replace swaps the top page")
            << true << QStringList { "/pages/my" } << "/pages/setting" << QVariantMap() << true
            << false << rootOnly << QStringList { "/default", "/pages/setting" }
            << QStringList { "/", "/default", "/pages/setting" } << "SettingPage" << none << none;
        // The pane keeps /default beneath the new page, so the right side still has its first page
        // when the new one is closed.
        QTest::newRow("signed in: clearStack keeps /default at the bottom")
            << true << QStringList { "/pages/my", "/pages/setting" } << "/pages/wallet"
            << QVariantMap() << false << true << rootOnly
            << QStringList { "/default", "/pages/wallet" }
            << QStringList { "/", "/default", "/pages/wallet" } << "WalletPage" << none << none;
        // The root navigator keeps nothing below the new page, while the path list still holds
        // /pages/login as its first entry.
        QTest::newRow("signed out: clearStack leaves only the new page")
            << false << QStringList { "/pages/register" } << "/pages/find_password" << QVariantMap()
            << false << true << QStringList { "/pages/find_password" } << none
            << QStringList { "/pages/login", "/pages/find_password" } << "FindPasswordPage" << none
            << none;
        QTest::newRow("alert: in any case shows the rest as a dialog")
            << true << none << "ALERT:Network anomaly" << QVariantMap() << false << false
            << rootOnly << paneStart << inPaths << "DefaultPage"
            << QStringList { lg("Network anomaly") } << none;
        // Only the "out:" in front is cut off; the rest, query included, goes to the opener as it
        // stands.
        QTest::newRow("out:https in any case opens the address after out:")
            << true << none << "OUT:https://example.com/a?b=1" << QVariantMap() << false << false
            << rootOnly << paneStart << inPaths << "DefaultPage" << none
            << QStringList { "https://example.com/a?b=1" };
        // Replace and clearStack are both set, yet no page is touched: an outside address leaves
        // before the stacks come into play.
        QTest::newRow("a web address opens the browser and keeps the path list")
            << true << QStringList { "/pages/my" } << "https://example.com" << QVariantMap() << true
            << true << rootOnly << QStringList { "/default", "/pages/my" }
            << QStringList { "/", "/default", "/pages/my" } << "MyPage" << none
            << QStringList { "https://example.com" };
        QTest::newRow("www. opens as http://www.")
            << false << none << "www.example.com/x" << QVariantMap() << false << false << rootOnly
            << none << outPaths << "LoginPage" << none
            << QStringList { "http://www.example.com/x" };
        QTest::newRow("unknown path: not-found page")
            << true << none << "/pages/add_task" << QVariantMap() << false << false << rootOnly
            << QStringList { "/default", "/pages/add_task" }
            << QStringList { "/", "/default", "/pages/add_task" } << "NotFoundPage" << none << none;
        // The whole text serves as the route name, and having no page of its own it ends at the
        // not-found page, as an unknown path does.
        QTest::newRow("mini-app link: not-found page")
            << false << none << "#mp://app/1" << QVariantMap() << false << false
            << QStringList { "/", "#mp://app/1" } << none
            << QStringList { "/pages/login", "#mp://app/1" } << "NotFoundPage" << none << none;
        // "out:" leads to the opener for web addresses. With file: behind it the text is treated
        // as a route name, and the browser list stays empty.
        QTest::newRow("out: with another scheme is a route, not a link")
            << false << none << "out:file:///etc/passwd" << QVariantMap() << false << false
            << QStringList { "/", "out:file:///etc/passwd" } << none
            << QStringList { "/pages/login", "out:file:///etc/passwd" } << "NotFoundPage" << none
            << none;
        QTest::newRow("empty text: nothing")
            << true << none << "" << QVariantMap() << false << false << rootOnly << paneStart
            << inPaths << "DefaultPage" << none << none;
    }

    void navigateTo()
    {
        QFETCH(bool, signedIn);
        QFETCH(QStringList, before);
        QFETCH(QString, text);
        QFETCH(QVariantMap, params);
        QFETCH(bool, replace);
        QFETCH(bool, clearStack);
        QFETCH(QStringList, rootStack);
        QFETCH(QStringList, paneStack);
        QFETCH(QStringList, paths);
        QFETCH(QString, top);
        QFETCH(QStringList, dialogs);
        QFETCH(QStringList, browser);

        mount(signedIn);
        // These go one by one without options, so each is pushed above the one before it.
        for (const auto &b : before)
            go(b);
        // Kept to tell a replaced page from one left in place, since their route names can be the
        // same.
        QWidget *topBefore = (signedIn ? pane.data() : root.get())->topPage();

        go(text, NavigateOptions().withParams(params).replacing(replace).clearingStack(clearStack));

        QCOMPARE(root->routeNames(), rootStack);
        // Signed out there is no pane, so its stack is compared only for signed-in rows.
        if (signedIn)
            QCOMPARE(pane->routeNames(), paneStack);
        QCOMPARE(AppRouter::pathList(), paths);
        MyNavigator *nav = signedIn ? pane.data() : root.get();
        QCOMPARE(pageKind(nav->topPage()), top);
        QCOMPARE(ui.dialogs, dialogs);
        QCOMPARE(opened, browser);
        // Rows that opened the browser are left out: there the replace flag has no effect and the
        // old page must stay.
        if (replace && !before.isEmpty() && browser.isEmpty())
            QVERIFY(nav->topPage() != topBefore);
    }

    void pagesGetTheirParameters_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariantMap>("args");
        QTest::newRow("moment id as an integer")
            << "/pages/moment_detail?moment_id=12" << QVariantMap { { "moment_id", 12 } };
        // Text that is no number gives 0, the same as a missing id.
        QTest::newRow("moment id not a number")
            << "/pages/moment_detail?moment_id=abc" << QVariantMap { { "moment_id", 0 } };
        QTest::newRow("moment id absent")
            << "/pages/moment_detail" << QVariantMap { { "moment_id", 0 } };
        // When a parameter is repeated the first value is used: 9, not 10.
        QTest::newRow("moments of one user")
            << "/pages/moments?user_id=9&user_id=10" << QVariantMap { { "user_id", "9" } };
        // A missing user_id means the feed is not limited to one user. The row writes this as an
        // invalid value, and the test turns the page's empty id into the same form.
        QTest::newRow("moments of all friends")
            << "/pages/moments" << QVariantMap { { "user_id", QVariant() } };
        // Both ways of writing a blank or a sign are decoded: "+" becomes a space, and %3A, %2F,
        // %3F and %3D become the characters of the address.
        QTest::newRow("web page: url and title decoded")
            << "/pages/web?url=https%3A%2F%2Fa.b%2F%3Fq%3D1&title=Hello+World"
            << QVariantMap { { "url", "https://a.b/?q=1" }, { "title", "Hello World" } };
        QTest::newRow("pc web page: only the url")
            << "/pages/pcweb?url=u&title=t" << QVariantMap { { "url", "u" } };
        // The chat page gets the parsed query itself, so each value is a list. An empty value
        // stays as a list with one empty text, and a repeated tag keeps both entries in order.
        QTest::newRow("chat: every value, as lists")
            << "/pages/chat?user_id=5&group_id=&tag=a&tag=b"
            << QVariantMap { { "user_id", QStringList { "5" } }, { "group_id", QStringList { "" } },
                   { "tag", QStringList { "a", "b" } } };
    }

    void pagesGetTheirParameters()
    {
        QFETCH(QString, route);
        QFETCH(QVariantMap, args);
        // generate() builds the page without pushing it on a navigator, so the test owns it and
        // has to delete it.
        std::unique_ptr<QWidget> page(AppRouter::generate(route));
        // The page types expose their parameters through different accessors. Each branch rebuilds
        // a map in the form of the row's args and returns; a page that fits no branch must be a
        // placeholder.
        if (auto *chat = qobject_cast<ChatPage *>(page.get())) {
            QCOMPARE(chat->routeParams(), args);
            return;
        }
        if (auto *feed = qobject_cast<MomentsPage *>(page.get())) {
            const QString user = feed->targetUserId();
            QCOMPARE((QVariantMap { { "user_id", user.isEmpty() ? QVariant() : QVariant(user) } }),
                args);
            return;
        }
        if (auto *detail = qobject_cast<MomentDetailPage *>(page.get())) {
            QCOMPARE((QVariantMap { { "moment_id", int(detail->momentId()) } }), args);
            return;
        }
        if (auto *web = qobject_cast<WebViewPage *>(page.get())) {
            QCOMPARE(QVariantMap({ { "url", web->address().value_or(QString()) },
                         { "title", web->routeTitle().value_or(QString()) } }),
                args);
            return;
        }
        if (auto *pc = qobject_cast<PcWebPage *>(page.get())) {
            QCOMPARE(QVariantMap({ { "url", pc->urlLabel()->text() } }), args);
            return;
        }
        auto *p = qobject_cast<PlaceholderPage *>(page.get());
        QVERIFY(p);
        QCOMPARE(p->args(), args);
    }

    // The query names a user and a name, yet the five form values must all be null: the page takes
    // nothing from its route.
    void remarkIgnoresItsQuery()
    {
        std::unique_ptr<QWidget> page(AppRouter::generate("/pages/remark?user_id=3&name=x"));
        auto *remark = qobject_cast<RemarkPage *>(page.get());
        QVERIFY(remark);
        QCOMPARE(remark->form().size(), 5);
        for (const QVariant &v : remark->form())
            QVERIFY(v.isNull());
    }

    void everyRouteIsDefined()
    {
        const QStringList paths { "/", "/default", "/pages/chat", "/pages/my", "/pages/moments",
            "/pages/moment_publish", "/pages/moment_detail", "/pages/login", "/pages/add_friend",
            "/pages/search_user", "/pages/info", "/pages/myinfo", "/pages/moment_privacy",
            "/pages/my_qr", "/pages/setting", "/pages/chat_info", "/pages/group_chat_info",
            "/pages/language", "/pages/settings", "/pages/scan", "/pages/blacklist",
            "/pages/remark", "/pages/register", "/pages/find_password", "/pages/system_notify",
            "/pages/group_chat", "/pages/group_qr", "/pages/group_info", "/pages/group_members",
            "/pages/group_members_manage", "/pages/quick_service", "/pages/wallet", "/pages/web",
            "/pages/pcweb", "/pages/devices", "/pages/remove", "/pages/smart_screen" };
        for (const auto &p : paths)
            QVERIFY2(AppRouter::hasRoute(p), qPrintable(p));
        // Counts the list above, so a path dropped from it by accident is noticed. A new route
        // needs an entry there and a new number here.
        QCOMPARE(paths.size(), 37);
        QStringList tabs;
        for (const auto &t : AppRouter::tabList().value())
            tabs << t.name + ":" + t.title;
        // Joins name and title into one text, so the order of the tabs, their names and their
        // titles are checked together.
        QCOMPARE(tabs, (QStringList { "index:Message", "contact:Contacts", "my:Me" }));
        QVERIFY(AppRouter::getTabPageByName("contact"));
        QVERIFY(!AppRouter::getTabPageByName("moments"));
    }

    // The task of navigateTo() stands for the open page: it stays unfinished until the page leaves
    // the stack and then carries the value given to pop().
    void completesWithThePoppedValue()
    {
        mount(true);
        auto task = AppRouter::navigateTo("/pages/moment_publish");
        QVERIFY(!task.isReady());
        QCOMPARE(pageKind(pane->topPage()), QStringLiteral("MomentPublishPage"));
        pane->pop(QStringLiteral("published"));
        QCOMPARE(QCoro::waitFor(std::move(task)).toString(), QStringLiteral("published"));
        QCOMPARE(AppRouter::pathList(), (QStringList { "/", "/default" }));

        // A page removed by a clear completes with none.
        auto second = AppRouter::navigateTo("/pages/my");
        // Leaves just /default in the pane. The waiting task must still finish, with an invalid
        // value because nobody passed a result.
        AppRouter::clear();
        QCOMPARE(pane->routeNames(), QStringList { "/default" });
        QVERIFY(!QCoro::waitFor(std::move(second)).isValid());
    }

    void withoutTheRightPaneNothingOpens()
    {
        mount(false);
        // The user appears after "/" was built for the signed-out state, so the router wants the
        // right pane and there is none. The call must finish at once with no value and must not
        // fall back to the root navigator.
        Global::userInfo().set(signedInUser);
        Global::innerNavigatorKey() = nullptr;
        auto task = AppRouter::navigateTo("/pages/my");
        QVERIFY(!QCoro::waitFor(std::move(task)).isValid());
        QCOMPARE(root->routeNames(), QStringList { "/" });

        // A pane inside a page that left its navigator is no longer mounted.
        mount(true);
        // A hand-made shell with a navigator inside it, standing in for the home shell so that the
        // test controls when it is removed.
        auto *shell = new QWidget();
        auto *inner = new MyNavigator(shell);
        root->push(shell, "/", RouteTransition::none);
        Global::innerNavigatorKey() = inner;
        inner->pushNamed("/default", RouteTransition::none);
        // With no predicate every earlier route is removed, the shell among them. The inner key
        // still points at the navigator in it, so the router has to ask isMounted() rather than
        // just test the pointer.
        root->pushNamedAndRemoveUntil("/pages/login", nullptr, RouteTransition::none);
        QVERIFY(!inner->isMounted());
        go("/pages/my");
        QCOMPARE(inner->routeNames(), QStringList { "/default" });
    }

    // toChat() clears what is above /default: the first call removes /pages/my and the second the
    // earlier chat, so at most one chat is open. The pointer check shows that the second user gets
    // a new page.
    void toChat()
    {
        mount(true);
        go("/pages/my");
        AppRouter::toChat({ { "user_id", "5" } });
        QCOMPARE(pane->routeNames(), (QStringList { "/default", "/pages/chat?user_id=5" }));
        QWidget *first = pane->topPage();
        AppRouter::toChat({ { "user_id", "6" } });
        QCOMPARE(pane->routeNames(), (QStringList { "/default", "/pages/chat?user_id=6" }));
        QVERIFY(pane->topPage() != first);
        QCOMPARE(AppRouter::pathList().last(), QStringLiteral("/pages/chat?user_id=6"));
    }

    void showLoginOncePerSignedInPeriod()
    {
        mount(true);
        AppRouter::showLogin();
        // The second call must do nothing. Several callers may ask for the login page in a row,
        // and the page already shown, with what was typed in it, has to stay.
        AppRouter::showLogin();
        QCOMPARE(root->routeNames(), QStringList { "/pages/login" });
        QCOMPARE(AppRouter::pathList(), QStringList { "/pages/login" });
        QWidget *login = root->topPage();
        AppRouter::showLogin();
        QCOMPARE(root->topPage(), login);

        // Set to another tab first, so that the check below proves that switchTo() without a name
        // goes back to index.
        AppRouter::tabPageName().set("contact");
        AppRouter::switchTo();
        QCOMPARE(root->routeNames(), QStringList { "/" });
        QCOMPARE(AppRouter::tabPageName().value(), QStringLiteral("index"));
        QCOMPARE(pageKind(root->topPage()), QStringLiteral("TabPage"));
        // Returning to the home shell ends the login period, so this call opens a fresh login page
        // instead of being ignored.
        AppRouter::showLogin();
        QCOMPARE(root->routeNames(), QStringList { "/pages/login" });
        QVERIFY(root->topPage() != login);
    }

    void rootRouteShowsLoginWhileSignedOut()
    {
        mount(false);
        QCOMPARE(pageKind(root->topPage()), QStringLiteral("LoginPage"));
        QCOMPARE(AppRouter::pathList(), QStringList { "/pages/login" });
    }

    void aPageCanRefuseAPop()
    {
        mount(false);
        auto *page = new GuardedPage();
        auto future = root->push(page, "/pages/guarded");
        // The guard refuses the first attempt, so the page stays on top and its future stays open.
        // The second attempt passes, and its value 42 becomes the result of the future.
        QVERIFY(!root->maybePop());
        QCOMPARE(root->topPage(), page);
        QVERIFY(root->maybePop(42));
        QVERIFY(future.isDone());
        QCOMPARE(future.result().toInt(), 42);
        QVERIFY(!root->maybePop()); // the first route stays
        QCOMPARE(root->depth(), 1);
    }

    void popUntilANamedRoute()
    {
        mount(false);
        for (const char *p : { "/pages/register", "/pages/find_password", "/pages/web" })
            go(p);
        // Stops with the named page on top. The two pages above it go, and their entries leave the
        // path list as well.
        root->popUntil("/pages/register");
        QCOMPARE(root->routeNames(), (QStringList { "/", "/pages/register" }));
        QCOMPARE(AppRouter::pathList(), (QStringList { "/pages/login", "/pages/register" }));
        // No route has this name, so the search runs down to the first route, which stays: the
        // navigator is not emptied.
        root->popUntil("/pages/nowhere");
        QCOMPARE(root->routeNames(), QStringList { "/" });
    }

    // By default the full text must match, query included. With false as the second argument the
    // query is ignored, so a chat with another user counts as the same page. An empty path list
    // matches nothing.
    void isCurrentPage()
    {
        mount(true);
        QVERIFY(!AppRouter::isCurrentPage("/pages/chat"));
        go("/pages/chat", NavigateOptions().withParams({ { "user_id", "1" } }));
        QVERIFY(AppRouter::isCurrentPage("/pages/chat?user_id=1"));
        QVERIFY(!AppRouter::isCurrentPage("/pages/chat"));
        QVERIFY(AppRouter::isCurrentPage("/pages/chat?user_id=2", false));
        AppRouter::pathList().clear();
        QVERIFY(!AppRouter::isCurrentPage("/pages/chat", false));
    }

    // Both signals pass the page that moves and the page beneath it. For one push and one pop over
    // the login page the two pairs are therefore the same.
    void routeEventsNameThePageBelow()
    {
        mount(false);
        QWidget *login = root->topPage();
        QList<QPair<QWidget *, QWidget *>> pushes, pops;
        connect(root.get(), &MyNavigator::didPush, this,
            [&](QWidget *p, QWidget *below) { pushes.append(qMakePair(p, below)); });
        connect(root.get(), &MyNavigator::didPop, this,
            [&](QWidget *p, QWidget *below) { pops.append(qMakePair(p, below)); });
        go("/pages/register");
        QWidget *reg = root->topPage();
        root->pop();
        QCOMPARE(pushes, (QList<QPair<QWidget *, QWidget *>> { { reg, login } }));
        QCOMPARE(pops, (QList<QPair<QWidget *, QWidget *>> { { reg, login } }));
    }

    void destroyedNavigatorReleasesWaiters()
    {
        mount(false);
        auto task = AppRouter::navigateTo("/pages/register");
        // The navigator goes away while its page is still open. The waiting task must finish with
        // an invalid value, or its coroutine would wait forever.
        root.reset();
        QVERIFY(!QCoro::waitFor(std::move(task)).isValid());
    }

    void animatedPushAndPopSettle()
    {
        const int saved = MyNavigator::cupertinoDurationMs;
        // A static setting shared by the navigators, shortened to keep the test quick and put back
        // at the end.
        MyNavigator::cupertinoDurationMs = 30;
        mount(false);
        root->show();
        // isVisible() is true only when the parents are shown too, so the checks on the pages need
        // the window on screen.
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        QWidget *login = root->topPage();
        go("/pages/register");
        QWidget *reg = root->topPage();
        QVERIFY(login->isVisible()); // still under the sliding page
        QTRY_VERIFY(!login->isVisible());
        QCOMPARE(reg->pos(), QPoint(0, 0));
        TestUtil::grab(root.get(), "navigator_register");
        // Turns null when the page is deleted. This shows that the popped page is not just hidden
        // but destroyed, which happens some time after pop().
        QPointer<QWidget> gone(reg);
        root->pop();
        // The page below is shown as soon as the pop starts, since the leaving page uncovers it
        // while it slides away.
        QVERIFY(login->isVisible());
        QTRY_VERIFY(gone.isNull());
        // A push during an animation settles the running one first.
        go("/pages/register");
        // Comes with no event loop in between, so the first slide is certainly still running when
        // the second page is pushed.
        go("/pages/find_password");
        QCOMPARE(
            root->routeNames(), (QStringList { "/", "/pages/register", "/pages/find_password" }));
        QCOMPARE(root->pageAt(1)->pos(), QPoint(0, 0)); // finished at once, not left mid-way
        QTRY_VERIFY(!root->pageAt(1)->isVisible());
        QCOMPARE(root->topPage()->pos(), QPoint(0, 0));
        MyNavigator::cupertinoDurationMs = saved;
        root->hide();
    }

    void placeholderPagesGoBack()
    {
        // No route of the client is a placeholder any more; two test routes stand in.
        for (const char *path : { "/test/first", "/test/second" }) {
            const QString p = QString::fromLatin1(path);
            // The builder is kept by the router and runs later, so the path is captured by value;
            // the loop variable is gone by then. The name TestPage is the same for both routes,
            // and the path tells them apart.
            AppRouter::define(p, [p](const RouteParams &params) -> QWidget * {
                Q_UNUSED(params);
                return new PlaceholderPage(QStringLiteral("TestPage"), p, QVariantMap());
            });
        }
        mount(false);
        // A placeholder as the only page has nowhere to go back to.
        root->pushNamedAndRemoveUntil("/test/first", nullptr, RouteTransition::none);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        // The button exists on the page but is hidden, so this looks at its visibility and not at
        // whether it can be found.
        QVERIFY(!root->topPage()->findChild<QWidget *>("placeholderBack")->isVisible());
        // Opened without a transition, so the page is in its final place at once and the mouse
        // click below hits the button.
        go("/test/second",
            NavigateOptions()
                .withParams({ { "url", "https://a.b" } })
                .withTransition(RouteTransition::none));
        auto *back = root->topPage()->findChild<QAbstractButton *>("placeholderBack");
        QVERIFY(back && back->isVisible());
        TestUtil::grab(root.get(), "placeholder_web");
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(root->routeNames(), QStringList { "/test/first" });
        root->hide();
    }

    // Parsing keeps repeated keys as a list in order, gives a key without "=" an empty value and
    // reads both "+" and %20 as a blank. Keys are decoded too, not just values.
    void queryParsing()
    {
        const auto p = AppRouter::parseQuery("a=1&a=2&b&c=x+y%20z&%E4%BD%A0=%E5%A5%BD");
        QCOMPARE(p.value("a"), (QStringList { "1", "2" }));
        QCOMPARE(p.value("b"), QStringList { "" });
        QCOMPARE(p.value("c"), QStringList { "x y z" });
        QCOMPARE(p.value(QString::fromUtf8("你")), QStringList { QString::fromUtf8("好") });
        // The map is ordered by key, so n comes before t. A blank is written as %20, not "+", the
        // marks !~*'() stay as they are, and é becomes its two UTF-8 bytes, %C3%A9.
        QCOMPARE(AppRouter::buildQuery({ { "t", QString::fromUtf8("a b!~*'()é") }, { "n", true } }),
            QStringLiteral("n=true&t=a%20b!~*'()%C3%A9"));
    }

    // The scheme is compared without regard to case. http, https and the client's own scheme reach
    // the opener, file and javascript do not, and an http address without a host is dropped as
    // well.
    void onlySafeSchemesOpen_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.com/x" << true;
        QTest::newRow("HTTP upper case") << "HTTP://example.com" << true;
        QTest::newRow("own scheme") << "tessarin://user/info/42" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("http without host") << "http://" << false;
    }

    void onlySafeSchemesOpen()
    {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        // This test does not call mount(), so it empties the record itself.
        opened.clear();
        // Waits for the call to finish, so that an empty record means that nothing was opened and
        // not that it is still to come.
        QCoro::waitFor(AppRouter::goToUrl(url));
        QCOMPARE(opened.size(), opens ? 1 : 0);
    }
};

QTEST_MAIN(TestAppRouter)
#include "tst_gui_app_router.moc"
