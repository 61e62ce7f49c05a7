// The work screen, the web view on the real engine, quick service and the wallet, end to end
// against the local service; and the engine's libraries stay out of the process until the first
// web page opens.
#include "account/pages/login_page.h"
#include "account/web/web_view_page.h"
#include "account/work/quick_service_page.h"
#include "account/work/smart_screen_page.h"
#include "account/work/wallet_page.h"
#include "account/work/work_add_menu.h"
#include "account/work/work_card.h"
#include "app/app_wiring.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/im_app.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/request.h"
#include "foundation/tools_action.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/socket/subscribe_action.h"
#include "moments/unread/moment_unread_controller.h"
#include "platform/system_launcher.h"
#include "service/socket_server.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_search_box.h"
#include "shell/not_found_page.h"
#include "shell/tab_page.h"
#include "support/coro_wait.h"
#include "support/fake_window_listener.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <unistd.h>

namespace {
// Runs one signed-in session through the work screen, the web view, quick service and the wallet,
// with the local service answering both the API calls and the web pages. initTestCase signs alice
// in once, and no step resets the app between tests, so the order of the slots matters: the second
// test uses the work screen that the first one left open, and it must be the first to open a web
// page because it checks that the engine is not loaded before that. Pages open in the router's
// inner navigator, while the outer one holds the login page and then the tab page.
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

// On Linux this file lists each library mapped into the process. A failed read gives false, which
// would pass the check before the first web page but fail the one after it, so it cannot go
// unnoticed.
bool engineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("libQt6WebEngine");
}

// Takes the place of the system's launcher, so a mail link starts no program on the test machine.
// Answering true tells the caller that the address was opened.
struct RecordingLauncher final : SystemLauncher {
    QList<QUrl> opened;
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    bool openFile(const QString &) override { return false; }
    bool revealFile(const QString &) override { return true; }
};
} // namespace

class TestAccountWeb : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<FakeWindowListener> window;
    std::unique_ptr<ImApp> root;
    // Installed by address, so it has to outlive its use; cleanupTestCase installs null once the
    // root is gone.
    RecordingLauncher launcher;
    // Points at the service's own record and is not owned here. A change made through it shows in
    // the service's next reply, which the wallet test uses.
    ServiceUser *alice = nullptr;

    MyNavigator *nav() const { return root->navigator(); }
    // Null both when there is no inner navigator and when its top page has another type, so it can
    // be polled while a route is still opening.
    template<typename P> P *top() const
    {
        MyNavigator *pane = AppRouter::innerNavigator();
        return pane ? qobject_cast<P *>(pane->topPage()) : nullptr;
    }
    // A tap in the middle of the page, where the test pages spread the link to follow.
    void tapPage(WebViewPage *page)
    {
        // The long limit leaves time for the engine to start. As in any helper, a failed wait ends
        // this function alone and not the test that called it.
        QTRY_COMPARE_WITH_TIMEOUT(page->progress(), 1.0, 30000);
        QWidget *view = page->view()->widget();
        // Input reaches the page through the engine's render widget once it is shown at the
        // view's size.
        QTRY_VERIFY_WITH_TIMEOUT(view->focusProxy() && view->focusProxy()->isVisible()
                && view->focusProxy()->size() == view->size(),
            30000);
        // The mouse events go to the focus proxy, the widget through which the engine takes input;
        // sent to the view itself they would not reach the page.
        QWidget *target = view->focusProxy();
        const QPoint at = target->rect().center();
        QTest::mousePress(target, Qt::LeftButton, {}, at);
        // The last argument waits 50 ms before the release, so the page sees a press and a release
        // apart in time.
        QTest::mouseRelease(target, Qt::LeftButton, {}, at, 50);
    }

    // Taps until `taken` holds: on a loaded machine the engine can drop a click that comes before
    // its first frame is hit-testable, and a user taps again.
    template<typename Taken> bool tapUntil(WebViewPage *page, Taken taken)
    {
        // Six taps with up to 5 seconds of waiting after each give about 30 seconds in all,
        // besides the load that tapPage waits for.
        for (int i = 0; i < 6; ++i) {
            tapPage(page);
            if (QTest::qWaitFor(taken, 5000))
                return true;
        }
        return false;
    }

    // The name is appended as it stands, so it may carry a query, as in "titled?cover=next".
    QString web(const QString &name) const
    {
        return svc->service().httpBaseUrl().toString() + QStringLiteral("/web/") + name;
    }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("account_web") + "/prefs.ini");
        ImDb::useDirectory(TestUtil::scratchDir("account_web_db"));
        MyNavigator::cupertinoDurationMs = 0;
        MyNavigator::fromBottomDurationMs = 0;
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
        svc = std::make_unique<LocalServiceFixture>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        alice = &(*svc)->addUser("alice", "alice123", "Alice");
        // Amounts are kept as text; the wallet test expects this one to be shown as "¥1,234.50".
        alice->money = "1234.50";
        ui = std::make_unique<RecordingUi>();
        // Set before any page exists, so no link can reach the real launcher.
        SystemLauncher::install(&launcher);
        Global::initSystemInfo();
        SubscribeAction::init();
        ImMessageAction::init();
        window = std::make_unique<FakeWindowListener>();
        Request::resetForTest();
        UserAction::resetHooks();
        AppWiring::install();
        AppRouter::setUp();
        AppRouter::pathList().clear();
        root = std::make_unique<ImApp>();
        root->resize(950, 680);
        root->show();
        nav()->pushNamed("/", RouteTransition::none);
        auto *login = qobject_cast<LoginPage *>(nav()->topPage());
        QVERIFY(login);
        login->accountField()->lineEdit()->setFocus();
        QTest::keyClicks(login->accountField()->lineEdit(), "alice");
        QTest::keyClicks(login->passwordField()->lineEdit(), "alice123");
        click(login->loginButton());
        QTRY_VERIFY(qobject_cast<TabPage *>(nav()->topPage()));
        // The tab page appears before the loading that follows a sign-in has ended. Waiting for
        // initDone keeps that work from running into the first test's dropped reply.
        QTRY_VERIFY(UserAction::initDone);
    }

    // Signing out needs the service and the root, so it comes first. The launcher is taken out
    // last, when no page is left to use it.
    void cleanupTestCase()
    {
        if (Global::isLogin())
            TestUtil::wait(UserAction::clearLoginInfo());
        root.reset();
        window.reset();
        SystemLauncher::install(nullptr);
    }

    void workScreenShowsTheCacheThenTheService()
    {
        // The cache of an earlier run, while the service is away.
        LocalStorage::save(ToolsAction::storageKey,
            QStringLiteral(R"([{"title":"Cached tool","info":"from before","path":""}])"));
        // The copy in memory is emptied as well, so the page has to read the stored list; with the
        // request dropped, the single cached card is all it can show.
        ToolsAction::workScreenTools().set({});
        (*svc)->script("GET", "app_tool/work_screen", ServiceReply::dropped());
        AppRouter::navigateTo("/pages/smart_screen");
        QTRY_VERIFY(top<SmartScreenPage>());
        SmartScreenPage *page = top<SmartScreenPage>();
        QTRY_COMPARE(page->list()->findChildren<WorkCard *>().size(), 1);
        QCOMPARE(
            page->list()->findChild<QLabel *>("workTitle")->text(), QStringLiteral("Cached tool"));
        // The service back: a pull-down brings its tools.
        (*svc)->clearScripts();
        // The end of the pull is detected after 20 ms to save time, while the completed header
        // stays for 5 seconds so that the checks below can catch it.
        SmartScreenPage::pullEndMs = 20;
        SmartScreenPage::completedShowMs = 5000;
        // A turn of 360 is three wheel notches of 120 upwards. With the list already at its top,
        // it counts as a pull-down.
        QWheelEvent up(QPointF(50, 50),
            page->scrollArea()->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 360),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(page->scrollArea()->viewport(), &up);
        // sendEvent returns after the event was handled, so the armed state can be compared at
        // once. The later states depend on timers and a reply and are polled.
        QCOMPARE(page->header(), SmartScreenPage::Header::armed);
        QCOMPARE(page->headerLabel()->text(), lg("Release to refresh"));
        QTRY_COMPARE(page->header(), SmartScreenPage::Header::completed);
        QCOMPARE(page->headerLabel()->text(), lg("Refresh completed"));
        QTRY_COMPARE(page->list()->findChildren<WorkCard *>().size(), 7);
        TestUtil::grab(root.get(), "work_screen");
        // "Create task" leads nowhere yet.
        const auto entries = page->addMenu()->entries();
        QCOMPARE(entries.size(), 1);
        entries.at(0)->onTap();
        QTRY_VERIFY(top<NotFoundPage>());
        // Back to the work screen, which the next test expects to find on top.
        AppRouter::innerNavigator()->pop();
        QTRY_VERIFY(top<SmartScreenPage>());
    }

    void aToolOpensTheWebViewOnTheRealEngine()
    {
        // A library once mapped is not expected to leave the process, so a web page opened by an
        // earlier test would make this check fail.
        QVERIFY2(!engineMapped(), "the web engine was loaded before the first web page");
        SmartScreenPage *page = top<SmartScreenPage>();
        QVERIFY(page);
        WorkCard *team = nullptr;
        for (auto *card : page->list()->findChildren<WorkCard *>()) {
            // The card is found by its title, so the order in which the service lists its tools
            // does not matter.
            if (card->findChild<QLabel *>("workTitle")->text() == QLatin1String("Team page"))
                team = card;
        }
        QVERIFY(team);
        click(team->button());
        QTRY_VERIFY(top<WebViewPage>());
        WebViewPage *webPage = top<WebViewPage>();
        QVERIFY(engineMapped());
        QVERIFY(webPage->view());
        QTRY_VERIFY_WITH_TIMEOUT(!(*svc)->requestsTo("/web/titled").isEmpty(), 30000);
        const auto seen = (*svc)->requestsTo("/web/titled").first();
        // The client adds its own ending to the engine's user agent. The second argument prints
        // the whole header if the check fails.
        QVERIFY2(seen.header("User-Agent").endsWith(" Morvane"), seen.header("User-Agent"));
        // The session's credentials belong to API calls and must not go out with a web page.
        QVERIFY(!seen.hasHeader("Authorization"));
        // Compared without waiting, because here the title comes with the route from the tool's
        // card and not from the loaded page.
        QCOMPARE(webPage->shownTitle(), QStringLiteral("Team page"));
        QTRY_COMPARE_WITH_TIMEOUT(webPage->progress(), 1.0, 30000);
        QVERIFY(webPage->arrowBar()->isHidden());
    }

    void historyTitleAndTheCloseButton()
    {
        // No route title: the title follows the page; the page follows its link by itself.
        AppRouter::navigateTo(
            "/pages/web", NavigateOptions().withParams({ { "url", web("titled?cover=next") } }));
        QTRY_VERIFY(top<WebViewPage>());
        WebViewPage *page = top<WebViewPage>();
        QTRY_COMPARE_WITH_TIMEOUT(page->shownTitle(), QStringLiteral("Team page"), 30000);
        QVERIFY(page->arrowBar()->isHidden());
        // The lambda may capture by reference, since tapUntil finishes with it before returning.
        QVERIFY(tapUntil(page, [&] { return page->canGoBack(); }));
        QVERIFY(!page->arrowBar()->isHidden());
        QVERIFY(page->backArrow()->isEnabled());
        QVERIFY(!page->forwardArrow()->isEnabled());
        // The untitled page shows no title, not its address.
        QTRY_COMPARE_WITH_TIMEOUT(page->shownTitle(), QString(), 30000);
        TestUtil::grab(root.get(), "web_view_arrows");
        MyNavigator *pane = AppRouter::innerNavigator();
        // The depth tells the two uses of the close button apart. With history behind it, the
        // button goes back inside the page and the depth stays; with none left, it closes the
        // route and the depth falls by one.
        const int depth = pane->depth();
        click(page->closeButton());
        QTRY_VERIFY_WITH_TIMEOUT(!page->canGoBack(), 30000);
        QCOMPARE(pane->depth(), depth);
        QTRY_COMPARE_WITH_TIMEOUT(page->shownTitle(), QStringLiteral("Team page"), 30000);
        click(page->closeButton());
        QTRY_COMPARE(pane->depth(), depth - 1);
    }

    void otherSchemesAndAFailingPage()
    {
        // The launcher is shared by all tests, and the count below has to start from zero.
        launcher.opened.clear();
        AppRouter::navigateTo(
            "/pages/web", NavigateOptions().withParams({ { "url", web("titled?cover=mail") } }));
        QTRY_VERIFY(top<WebViewPage>());
        WebViewPage *page = top<WebViewPage>();
        QVERIFY(tapUntil(page, [&] { return !launcher.opened.isEmpty(); }));
        QCOMPARE(launcher.opened.size(), 1);
        QCOMPARE(launcher.opened.first().scheme(), QStringLiteral("mailto"));
        // And the page stays where it was.
        QTest::qWait(300);
        // The mail address went to the launcher and not to the engine, so the page gained no
        // history and still shows its own path.
        QVERIFY(!page->canGoBack());
        QCOMPARE(page->view()->url().path(), QStringLiteral("/web/titled"));
        AppRouter::clear();

        AppRouter::navigateTo(
            "/pages/web", NavigateOptions().withParams({ { "url", web("titled?cover=file") } }));
        QTRY_VERIFY(top<WebViewPage>());
        page = top<WebViewPage>();
        // A single tap, not tapUntil, because no effect is expected that could end the repeats.
        // The fixed wait after it gives a wrong navigation time to show itself.
        tapPage(page);
        // A local file opens nowhere.
        QTest::qWait(1500);
        QVERIFY(!page->canGoBack());
        // Still the one mail address from the first part of this test.
        QCOMPARE(launcher.opened.size(), 1);
        AppRouter::clear();

        AppRouter::navigateTo(
            "/pages/web", NavigateOptions().withParams({ { "url", web("broken") } }));
        QTRY_VERIFY(top<WebViewPage>());
        page = top<WebViewPage>();
        QTRY_COMPARE_WITH_TIMEOUT(page->shownTitle(), lg("Load failed"), 30000);
        // The copied link is the address that was asked for, even though the page failed to load.
        page->copyLink();
        QCOMPARE(QApplication::clipboard()->text(), web("broken"));
        AppRouter::clear();
    }

    void quickServicePagesThroughTheFollowedApps()
    {
        (*svc)->clearRequests();
        AppRouter::navigateTo("/pages/quick_service");
        QTRY_VERIFY(top<QuickServicePage>());
        QuickServicePage *page = top<QuickServicePage>();
        // The service holds 85 followed apps and sends 40 at a time, so the list grows from 40 to
        // 80 and then to 85.
        QTRY_COMPARE(page->followed().size(), 40);
        QTRY_COMPARE(page->commonly().size(), 5);
        TestUtil::grab(root.get(), "quick_service");
        page->loadMore();
        QTRY_COMPARE(page->followed().size(), 80);
        // Each further request names the last entry already held: after the first 40 that is index
        // 39. Loading more appends, so the entry is still at that index.
        QCOMPARE((*svc)->lastRequest("mp/my_favorite")->queryValue("last_data_id"),
            page->followed().at(39).toMap().value("data_id").toString());
        page->loadMore();
        QTRY_COMPARE(page->followed().size(), 85);
        // The third load brought 5 entries where a full one has 40, which tells the page that the
        // end is reached.
        QCOMPARE(page->footer(), QuickServicePage::Footer::noMoreData);
        // The search box reloads from the first page without sending its text.
        auto *edit = page->searchBox()->findChild<QLineEdit *>();
        QVERIFY(edit);
        edit->setFocus();
        QTest::keyClicks(edit, "a");
        QTRY_COMPARE(page->followed().size(), 40);
        const auto last = (*svc)->lastRequest("mp/my_favorite");
        // A cursor of "0" asks for the first page, so the list shrinks from 85 to 40 instead of
        // growing.
        QCOMPARE(last->queryValue("last_data_id"), QStringLiteral("0"));
        QVERIFY(!last->hasQuery("keyword"));
        click(page->findChildren<QuilButtonWidget *>("followedRow").first());
        QTRY_VERIFY(top<NotFoundPage>());
        AppRouter::clear();
    }

    void walletFollowsReloadsElsewhere()
    {
        AppRouter::navigateTo("/pages/wallet");
        QTRY_VERIFY(top<WalletPage>());
        WalletPage *page = top<WalletPage>();
        QTRY_COMPARE(page->moneyLabel()->text(), QStringLiteral("¥1,234.50"));
        QCOMPARE(page->frozenLabel()->text(), QStringLiteral("¥0.00"));
        TestUtil::grab(root.get(), "wallet");
        // The record is changed behind the page's back, and the reload below is started by the
        // test and not by the wallet page. The labels must follow the shared user info by
        // themselves.
        alice->money = "-5";
        alice->frozen = "1000000";
        QVERIFY(TestUtil::wait(UserAction::loadInfo()));
        // The minus sign stands before the currency sign, and two decimals are added to "-5".
        QCOMPARE(page->moneyLabel()->text(), QStringLiteral("-¥5.00"));
        QCOMPARE(page->frozenLabel()->text(), QStringLiteral("¥1,000,000.00"));
        // "Withdrawal" does nothing.
        // The moments tracker refreshes after each user info reload: its requests do not count.
        auto ownRequests = [this] {
            int n = 0;
            for (const auto &r : (*svc)->requests())
                n += r.route.startsWith(QLatin1String("moment/")) ? 0 : 1;
            return n;
        };
        // The tap is judged by the difference, since the service's log still holds the requests of
        // the steps before it. The short wait lets a late request arrive.
        const int before = ownRequests();
        click(page->cashOutButton());
        // Nothing follows the tap.
        QTest::qWait(100);
        QCOMPARE(ownRequests(), before);
        QCOMPARE(top<WalletPage>(), page);
    }
};

// The engine's own code frees some objects with a sized delete of another type.
extern "C" const char *__asan_default_options()
{
    // AddressSanitizer looks this function up by its C name at start-up, before main, so setting
    // the option in main would come too late. Just this one check is turned off, and in a build
    // without the sanitizer nothing calls the function.
    return "new_delete_type_mismatch=0";
}

// Written out in place of QTEST_MAIN because the engine reads these variables from the
// environment, and they have to be set before the application and the first web page exist.
int main(int argc, char **argv)
{
    // The engine's sandbox cannot hold a process run as root: turned off here, as a user running
    // the client as root must do himself.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Makes the engine draw without a graphics card, so the result does not depend on the
    // machine's driver.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QApplication app(argc, argv);
    // Declared after the application and so destroyed before it: whatever widgets the test still
    // holds go while the application exists.
    TestAccountWeb test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_account_web.moc"
