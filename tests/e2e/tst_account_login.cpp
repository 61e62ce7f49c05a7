// The first run end to end: the sign-in page's fields and button against the local service, the
// home shell with its header, and logout from the header's user menu back to the sign-in page.
#include "account/pages/login_page.h"
#include "app/app_wiring.h"
#include "chat/chat_list.h"
#include "chat/index_page.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/im_app.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/socket/subscribe_action.h"
#include "moments/unread/moment_unread_controller.h"
#include "service/socket_server.h"
#include "shell/components/hover_bg.h"
#include "shell/components/input_field.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_badge.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_menu_widget.h"
#include "shell/components/quil_pop_menu.h"
#include "shell/pc_page_header.h"
#include "shell/tab_page.h"
#include "support/coro_wait.h"
#include "support/fake_window_listener.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QLineEdit>
#include <QtTest>

namespace {
// Fills in and submits the sign-in form as a user would, then compares the window, the recorded
// dialogs and toasts, and the requests that reached the local service. Each test begins on a new
// sign-in page, because init clears the user, the scripted answers and the request log before it
// builds the root. The one account and the service last for the whole run. Refused, empty, delayed
// and cancelled answers are scripted ahead of the click that meets them, and cleanup signs out
// whatever a test left signed in.
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}
} // namespace

class TestLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<FakeWindowListener> window;
    std::unique_ptr<ImApp> root;
    // Used to ask the service's socket server about this user's subscription and connections.
    qint64 aliceId = 0;

    MyNavigator *nav() const { return root->navigator(); }
    // Null as soon as another page is on top, as home is below, so both serve as conditions to
    // wait for as well as accessors.
    LoginPage *loginPage() const { return qobject_cast<LoginPage *>(nav()->topPage()); }
    TabPage *home() const { return qobject_cast<TabPage *>(nav()->topPage()); }

    // Adds to the text already in the field; a test that wants a new value has to clear it first.
    void type(InputField *field, const QString &text)
    {
        field->lineEdit()->setFocus();
        QTest::keyClicks(field->lineEdit(), text);
    }

    // Counts from the start of the current test, as init empties the log.
    int loginRequests() const { return int((*svc)->requestsTo("login").size()); }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("login") + "/prefs.ini");
        ImDb::useDirectory(TestUtil::scratchDir("login_db"));
        MyNavigator::cupertinoDurationMs = 0;
        MyNavigator::fromBottomDurationMs = 0;
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
        svc = std::make_unique<LocalServiceFixture>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        aliceId = (*svc)->addUser("alice", "alice123", "Alice").id;
        ui = std::make_unique<RecordingUi>();
        Global::initSystemInfo();
        // As start-up does before any connection.
        SubscribeAction::init();
        ImMessageAction::init();
    }

    // Stops at the sign-in page, leaving each test to sign in, or not, in its own way.
    void init()
    {
        window = std::make_unique<FakeWindowListener>();
        Request::resetForTest();
        UserAction::resetHooks();
        AppWiring::install();
        AppRouter::setUp();
        AppRouter::pathList().clear();
        AppRouter::loginShown = false;
        Global::userInfo().set({});
        (*svc)->clearScripts();
        (*svc)->clearRequests();
        ui->toasts.clear();
        ui->dialogs.clear();
        root = std::make_unique<ImApp>();
        root->resize(500, 500);
        root->show();
        nav()->pushNamed("/", RouteTransition::none);
        QVERIFY(loginPage());
    }

    void cleanup()
    {
        // An open menu is closed while the window it belongs to still exists.
        hideQuilMenu();
        if (Global::isLogin())
            TestUtil::wait(UserAction::clearLoginInfo());
        root.reset();
        window.reset();
    }

    void signInAndOut()
    {
        LoginPage *login = loginPage();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        TestUtil::grab(root.get(), "login_page");
        type(login->accountField(), "alice");
        type(login->passwordField(), "alice123");
        click(login->loginButton());

        QTRY_VERIFY(home());
        // The home page replaces the sign-in page instead of lying on top of it, so there is no
        // way back to the form.
        QCOMPARE(nav()->depth(), 1);
        const auto sent = (*svc)->lastRequest("login");
        QVERIFY(sent);
        // Compares names and order, so a field added, lost or moved fails here.
        QCOMPARE(sent->fieldNames(),
            (QStringList { "username", "password", "device_id", "push_token" }));
        QCOMPARE(sent->field("username"), QStringLiteral("alice"));
        // The password, device id and push token travel encoded and are decoded with the service's
        // key before comparing; the user name is sent as typed.
        QCOMPARE((*svc)->decryptWithServiceKey(sent->field("password")), QString("alice123"));
        QCOMPARE((*svc)->decryptWithServiceKey(sent->field("device_id")),
            Global::systemInfo().value("device_uuid").toString());
        QCOMPARE((*svc)->decryptWithServiceKey(sent->field("push_token")), QString(""));

        TabPage *shell = home();
        QCOMPARE(shell->header()->userName(), QStringLiteral("Alice"));
        // Sign-in brings up the tray icon and asks for the larger window; the log keeps such
        // window calls as text.
        QVERIFY(window->tray());
        QVERIFY(window->log.contains("size 950x680"));
        // The page appears before this work is finished, so its end is waited for separately.
        QTRY_VERIFY(UserAction::initDone);
        // Connected: the socket subscribed, and the header says so.
        QTRY_VERIFY((*svc)->socket().isSubscribed(aliceId));
        QTRY_COMPARE(shell->header()->statusText(), QStringLiteral("Online"));
        QVERIFY(!shell->header()->statusBusy());
        root->resize(950, 680);
        TestUtil::grab(root.get(), "home_shell");

        // Logout from the user menu, confirmed.
        QuilPopMenu *menu = shell->header()->userMenu();
        // The click opens the menu only when it has its anchor, which may come a little after the
        // header.
        QTRY_VERIFY(menu->hasAnchor());
        click(menu);
        QTRY_VERIFY(isQuilMenuOpen());
        auto *view = qobject_cast<QuilMenuWidget *>(openQuilMenuView());
        const auto rows = view->content()->findChildren<HoverBg *>();
        // Pins the number of entries, because logout is picked as the last one and not by its
        // text.
        QCOMPARE(rows.size(), 4);
        click(rows.last());
        QCOMPARE(ui->openDialogs().size(), 1);
        // Drops the calls made at sign-in, so that what is found afterwards was caused by the
        // logout.
        window->log.clear();
        ui->pressConfirm();
        QTRY_VERIFY(loginPage());
        QCOMPARE(nav()->depth(), 1);
        QCOMPARE((*svc)->requestsTo("user/logout").size(), 1);
        QVERIFY(!Global::isLogin());
        QVERIFY(window->log.contains("tray destroyed"));
        QVERIFY(window->log.contains("size 500x500"));
        QVERIFY(window->log.contains("resizable off"));
        // The service sees the socket close some time after the page has changed, hence the wait.
        QTRY_COMPARE((*svc)->socket().connectionCount(aliceId), 0);
    }

    // Sign-in asks for the user info first, then syncs the contacts once; the conversations are
    // synced at sign-in and at the chat subscription, no more.
    void signInSyncsEachListOnce()
    {
        LoginPage *login = loginPage();
        type(login->accountField(), "alice");
        type(login->passwordField(), "alice123");
        click(login->loginButton());
        QTRY_VERIFY(home());
        QTRY_VERIFY(UserAction::initDone);
        QTRY_VERIFY((*svc)->socket().isSubscribed(aliceId));
        QTRY_COMPARE(home()->header()->statusText(), QStringLiteral("Online"));
        // Lists the requests in order of arrival, with the mode added where there is one. A
        // chat/message request with mode=conversations becomes "chat/message?conversations", while
        // friend/list stays as it is.
        const auto routes = [this] {
            QStringList out;
            for (const ServiceRequest &r : (*svc)->requests()) {
                const QString mode = r.query.queryItemValue(QStringLiteral("mode"));
                out << (mode.isEmpty() ? r.route : r.route + "?" + mode);
            }
            return out;
        };
        // The chat subscription's sync comes last, after the contacts sync has started.
        QTRY_COMPARE(routes().count("chat/message?conversations"), 2);
        // One copy for all the checks below, so they judge the same moment and print the whole
        // sequence if one fails.
        const QStringList sent = routes();
        QVERIFY2(sent.count("friend/list") == 1, qPrintable(sent.join(", ")));
        QVERIFY2(sent.count("user/info") == 1, qPrintable(sent.join(", ")));
        // With each route found exactly once above, neither index can be -1 and the comparison
        // really is about order.
        QVERIFY2(
            sent.indexOf("user/info") < sent.indexOf("friend/list"), qPrintable(sent.join(", ")));
    }

    // The run command's demo data: a first sign-in finds the chats, their unread counts and the
    // badge.
    void demoFirstRun()
    {
        // This service, with its demo data, exists only within this test, beside the one shared by
        // the others.
        LocalService::Options options;
        options.demo = true;
        LocalServiceFixture demo(options);
        QVERIFY2(demo.isStarted(), qPrintable(demo.errorString()));
        LoginPage *login = loginPage();
        type(login->accountField(), "alice");
        type(login->passwordField(), "alice123");
        click(login->loginButton());
        QTRY_VERIFY(home());
        auto *index = qobject_cast<IndexPage *>(home()->pageOf("index"));
        QVERIFY(index);
        // Reads the titles from the list's model in row order, so sorting is checked along with
        // content.
        auto shownTitles = [list = index->chatList()] {
            QStringList titles;
            for (int i = 0; i < list->model()->rowCount(); ++i)
                titles << list->model()->index(i, 0).data().toString();
            return titles;
        };
        QTRY_COMPARE(
            shownTitles(), (QStringList { "Weekend hikers", "Bob", "Carol", "Dave", "Book club" }));
        // The tab has no badge object until there is something to count. Such a moment reads as 0,
        // and the expression is evaluated again until it gives 4.
        QTRY_COMPARE(home()->tabBar()->badgeOf(0) ? home()->tabBar()->badgeOf(0)->count() : 0, 4);
        QTRY_COMPARE(home()->header()->statusText(), QStringLiteral("Online"));
        root->resize(950, 680);
        TestUtil::grab(root.get(), "home_shell_demo");
        // Signs out while the demo service still exists; it is destroyed at the end of this
        // function, before cleanup runs.
        TestUtil::wait(UserAction::clearLoginInfo());
    }

    void wrongPasswordKeepsForm()
    {
        LoginPage *login = loginPage();
        type(login->accountField(), "alice");
        type(login->passwordField(), "wrong");
        click(login->loginButton());
        QTRY_COMPARE(ui->toasts, QStringList { "Incorrect account or password" });
        // The toast may come before the page is released, and the second attempt needs it
        // released.
        QTRY_VERIFY(!login->isBusy());
        QVERIFY(!ui->loadingVisible);
        // The very same page, so both fields keep what was typed and only the password has to be
        // entered again.
        QCOMPARE(loginPage(), login);
        QCOMPARE(login->accountField()->text(), QStringLiteral("alice"));
        QCOMPARE(login->form().value("password").toString(), QStringLiteral("wrong"));
        // Ready for another attempt, with Enter in the password field this time.
        login->passwordField()->lineEdit()->clear();
        type(login->passwordField(), "alice123");
        QTest::keyClick(login->passwordField()->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY(home());
    }

    void answerWithoutData()
    {
        (*svc)->script("POST", "login", ServiceReply::ok());
        LoginPage *login = loginPage();
        // The fields are empty, which does not matter here: the scripted answer reports success
        // but carries no user data, and that counts as a failed sign-in.
        click(login->loginButton());
        QTRY_COMPARE(ui->toasts, QStringList { QStringLiteral("登陆失败") });
        QTRY_VERIFY(!login->isBusy());
        QCOMPARE(loginPage(), login);
        QVERIFY(!Global::isLogin());
    }

    // Empty fields are posted as they are; a second tap while the request runs sends nothing.
    void emptyFormAndSecondTap()
    {
        (*svc)->script(
            "POST", "login", ServiceReply::error(400, "Incorrect account or password").after(300));
        LoginPage *login = loginPage();
        click(login->loginButton());
        // Checked without waiting: the page has to be busy by the time the click returns, or a
        // quick second tap would slip through.
        QVERIFY(login->isBusy());
        click(login->loginButton());
        QTest::keyClick(login->passwordField()->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY(!login->isBusy());
        // The answer is held for 300 ms, so the second tap and the Enter key both fall while the
        // first request is still open.
        QCOMPARE(loginRequests(), 1);
        const auto sent = (*svc)->lastRequest("login");
        QCOMPARE(sent->field("username"), QString());
        // An empty password is still encoded before it is sent, unlike the empty user name.
        QCOMPARE((*svc)->decryptWithServiceKey(sent->field("password")), QString(""));
    }

    // A sign-in whose answer does not come is cancelled from the loading overlay: the page is
    // usable at once, the cancelled attempt shows nothing, and the next sign-in goes through.
    void stalledSignInIsCancelled()
    {
        (*svc)->script("POST", "login", ServiceReply::ok().after(60000), 1);
        // The answer is held for 60 seconds and for one request only, so nothing but the cancel
        // can free the page soon, and the next attempt gets the service's real answer.
        LoginPage *login = loginPage();
        type(login->accountField(), "alice");
        type(login->passwordField(), "alice123");
        click(login->loginButton());
        QVERIFY(login->isBusy());
        // Waits until the service has the request, so that the cancel meets one already sent and
        // not one still being prepared.
        QTRY_COMPARE(loginRequests(), 1); // out, and its answer held
        QVERIFY(ui->loadingVisible);
        ui->pressLoadingCancel();
        // No waiting here: the page must be free as soon as the cancel returns.
        QVERIFY(!login->isBusy());
        QVERIFY(!ui->loadingVisible);
        QCOMPARE(loginPage(), login);
        QCOMPARE(login->accountField()->text(), QStringLiteral("alice"));

        click(login->loginButton());
        QTRY_VERIFY(home());
        QCOMPARE(loginRequests(), 2);
        // The dropped attempt must not report itself later as a failure.
        QVERIFY2(ui->toasts.isEmpty(), qPrintable(ui->toasts.join(", ")));
    }

    void accountAcceptsOnlyNameCharacters()
    {
        LoginPage *login = loginPage();
        type(login->accountField(), "a+b-c d_1");
        // The plus, the hyphen and the space are dropped as they are typed, while letters, digits
        // and the underscore stay.
        QCOMPARE(login->accountField()->text(), QStringLiteral("abcd_1"));
        // The form holds the filtered text as well, so what is submitted matches what is shown.
        QCOMPARE(login->form().value("username").toString(), QStringLiteral("abcd_1"));
        // Only plain Latin letters count as letters: "Ä" and "Ω" are dropped and "bc9_" remains.
        QCOMPARE(LoginPage::filterAccount(QStringLiteral("ÄbcΩ9_")), QStringLiteral("bc9_"));
    }

    // Back from registration or recovery, the window takes the sign-in size again.
    void backFromRegistration()
    {
        click(loginPage()->registerLink());
        QTRY_COMPARE(nav()->topName(), QStringLiteral("/pages/register"));
        // The log is compared whole below, so the calls made on the way to registration have to go
        // first.
        window->log.clear();
        nav()->pop();
        QTRY_VERIFY(loginPage());
        // An exact list: these three calls in this order and no others.
        QCOMPARE(window->log, (QStringList { "resizable off", "size 500x500", "center" }));

        click(loginPage()->forgotPasswordLink());
        QTRY_COMPARE(nav()->topName(), QStringLiteral("/pages/find_password"));
    }
};

QTEST_MAIN(TestLogin)
#include "tst_account_login.moc"
