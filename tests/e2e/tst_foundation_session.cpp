// The sign-in session against the local service: sign-in and its background start-up, the init
// retry, logout, the 401 path and account removal.
#include "app/app_wiring.h"
#include "contacts/friend_action.h"
#include "foundation/app_router.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/placeholder_page.h"
#include "foundation/request.h"
#include "foundation/session_start.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"
#include "moments/unread/moment_unread_controller.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/log_recorder.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <QCoro/QCoroTimer>

namespace {

// Names a page for comparison. Placeholder pages share one class, so they are told apart by their
// page name; other widgets go by class name. A null page gives "none", which makes a failed
// comparison readable instead of crashing.
QString pageKind(QWidget *w)
{
    if (auto *p = qobject_cast<PlaceholderPage *>(w))
        return p->pageName();
    return w ? QString::fromLatin1(w->metaObject()->className()) : QStringLiteral("none");
}

// Makes a finished hook step out of a name. QCoro tasks start at the call, so the name is appended
// at once, not when the task is awaited. The name is taken by value because a coroutine keeps its
// own copy of such parameters, and the list must outlive the task.
QCoro::Task<> recorded(QStringList *events, QString name)
{
    events->append(name);
    co_return;
}

} // namespace

// Runs UserAction against the service with real storage, database and pages, but with the socket,
// sync, tray and notification steps replaced by hooks that note their names. Requests reach the
// same event list through requestReceived, so one comparison covers the order of local steps and
// network calls together. Most cases get a login answer, pass it to UserAction::login(), wait for
// initDone, and then look at the events, the stored keys, Global's user and the navigator's top
// page. init() rebuilds the hooks and the navigator for each case, and cleanup() ends whatever
// session is left.
class TestSession : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<MyNavigator> root;
    // The hooks hold a plain pointer to this list, so it has to live as long as they are
    // installed. Cases clear it just before the steps they want to compare.
    QStringList events;
    // Stands in for the real socket's state: the startSocket and closeSocket hooks set it, and
    // isSocketOpen reports it to UserAction.
    bool socketOpen = false;

    // Every subsystem step the session drives, recorded in one list with the service's requests.
    void recordHooks()
    {
        // Starting again from the defaults drops any hook the previous case replaced, such as one
        // that throws.
        UserAction::resetHooks();
        auto &h = UserAction::hooks();
        // The coroutine hooks read their captures from the stored lambda, not from a copy in the
        // coroutine. They therefore use them before the first suspension, which keeps them valid
        // even if the hook is replaced meanwhile. Keep to that when adding one.
        auto *e = &events;
        h.beginLoginSession = [e] { e->append("beginLoginSession"); };
        h.setAppStatus = [e](AppStatus s) {
            // Sets the real status as well as recording it, because signInRunsTheStartUpInOrder()
            // reads it back from Global.
            Global::appStatus().set(s);
            e->append("status:" + appStatusName(s));
        };
        // The real database, in a scratch folder: removal must delete a real file.
        h.openDatabase = [e]() -> QCoro::Task<> {
            e->append("openDatabase");
            co_await ImDb::open();
        };
        h.getOfflineMessage
            = [e](bool force) { return recorded(e, force ? "offlineSync:force" : "offlineSync"); };
        h.queryChatList = [e] { return recorded(e, "queryChatList"); };
        h.updateFriendList = [e] { return recorded(e, "updateFriendList"); };
        h.isSocketOpen = [this] { return socketOpen; };
        h.startSocket = [this, e] {
            socketOpen = true;
            e->append("startSocket");
        };
        h.markSocketClosedByUser = [e] { e->append("markSocketClosedByUser"); };
        h.closeSocket = [this, e] {
            socketOpen = false;
            return recorded(e, "closeSocket");
        };
        h.disposeMessaging = [e] { e->append("disposeMessaging"); };
        h.removeTray = [e] { e->append("removeTray"); };
        h.removeDatabase = [e]() -> QCoro::Task<> {
            e->append("removeDatabase");
            co_await ImDb::remove();
        };
        h.clearContactListCache = [e] { return recorded(e, "clearContactListCache"); };
        h.clearWidgetNotify = [e] { e->append("clearWidgetNotify"); };
        h.clearUserPem = [e]() -> QCoro::Task<> {
            // Really removes both keys, since cases check LocalStorage after the session ends.
            LocalStorage::remove("public_pem");
            LocalStorage::remove("private_pem");
            co_await recorded(e, "clearUserPem");
        };
    }

    // Fetches a login answer without handing it to UserAction, so that a case can alter it or
    // choose when the sign-in happens. The service expects the password, device id and push token
    // encrypted and the user name plain. This request doesn't show up in the events, as the
    // recorder skips the "login" route.
    QVariantMap loginAnswer(const QString &username = "alice", const QString &password = "secret")
    {
        Form form { { "username", username }, { "password", (*svc)->encryptForService(password) },
            { "device_id", (*svc)->encryptForService("device-1") },
            { "push_token", (*svc)->encryptForService("push-1") } };
        const ResponseMap res = TestUtil::wait(Request::post("login", form));
        return res.data().toMap();
    }

    // Signed in with the start-up finished; the recorded events start empty.
    QString signIn()
    {
        const QVariantMap data = loginAnswer();
        TestUtil::wait(UserAction::login(data));
        // QTRY_VERIFY leaves with a bare return on failure, which won't compile in a function that
        // returns a QString; the lambda gives it a void scope. After a timeout signIn() therefore
        // carries on, with the test already marked as failed.
        [&] { QTRY_VERIFY(UserAction::initDone); }();
        events.clear();
        return data.value("token").toString();
    }

    // Counts since init() last cleared the recorded requests, so it includes those made by a
    // case's own signIn().
    int requestsTo(const QString &route) const { return int((*svc)->requestsTo(route).size()); }

private slots:
    void initTestCase()
    {
        LogRecorder::install();
        // Both locations are redirected before anything is stored: cases write tokens and keys,
        // and account removal deletes a database file.
        LocalStorage::useSettingsFile(TestUtil::scratchDir("session") + "/prefs.ini");
        ImDb::useDirectory(TestUtil::scratchDir("session_db"));
        svc = std::make_unique<LocalServiceFixture>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        (*svc)->addUser("alice", "secret", "Alice");
        connect(
            &svc->service(), &LocalService::requestReceived, this, [this](const ServiceRequest &r) {
                // The moments tracker polls on its own time; its own tests follow it.
                if (r.route != "login" && !r.route.startsWith("moment/"))
                    events.append(QString::fromLatin1(r.method) + " " + r.route);
            });
        ui = std::make_unique<RecordingUi>();
        // One hour, 3,600,000 ms, keeps the poll timer from firing during a case, so the refresh
        // counted after a sign-in is the sign-in's own.
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
    }

    void init()
    {
        // Order matters below: the recording hooks go in after AppWiring::install(), so they are
        // the ones in force, and the stored session is wiped before the first page is built.
        Request::resetForTest();
        AppWiring::install();
        AppRouter::setUp();
        recordHooks();
        (*svc)->clearScripts();
        (*svc)->clearRequests();
        for (const char *k : { "token", "info", "public_pem", "private_pem" })
            LocalStorage::remove(k);
        Global::userInfo().set({});
        UserAction::initDone = false;
        // Long enough that a case not about retries won't meet one. The retry cases set a shorter
        // interval.
        UserAction::initRetryMs = 5000;
        AppRouter::pathList().clear();
        AppRouter::loginShown = false;
        root = std::make_unique<MyNavigator>();
        root->resize(950, 680);
        // Global gets a plain pointer, while root keeps ownership. The start route is pushed only
        // after this, with nobody signed in, which brings up the login page.
        Global::navigatorKey() = root.get();
        root->pushNamed("/", RouteTransition::none);
        // Cleared last, so nothing recorded while the first page was built counts against the
        // case.
        events.clear();
        ui->toasts.clear();
    }

    void cleanup()
    {
        // The two checks differ: a case may empty the user info and leave the token stored, or the
        // other way round. Either one means there is a session to end, and that is done while the
        // navigator still exists.
        if (Global::isLogin() || UserAction::token())
            TestUtil::wait(UserAction::clearLoginInfo());
        root.reset();
    }

    void cleanupTestCase()
    {
        // The hooks point into this object, so they are taken out before it is destroyed.
        UserAction::resetHooks();
        ui.reset();
        svc.reset();
    }

    void startUpFindsNobodySignedIn()
    {
        // With no stored token the client still asks, sending "Bearer null". Getting no user back
        // is a normal outcome here and not a failure, so no retry is armed.
        TestUtil::wait(UserAction::init(true));
        QVERIFY(!UserAction::initDone);
        QVERIFY(!UserAction::retryPending());
        QCOMPARE(events, QStringList { "GET user/info" });
        QCOMPARE(Global::userInfo().value(), QVariantMap());
        QCOMPARE(
            (*svc)->lastRequest("user/info")->header("Authorization"), QByteArray("Bearer null"));
    }

    // The start-up tail never waits on the network: with the user-info answer held back, it
    // completes first, and the answer is applied when it comes.
    void startUpDoesNotWaitForTheUserInfo()
    {
        // Stores the name "Before", while the scripted reply says "After", so the name shows which
        // source was last applied.
        QVariantMap record = loginAnswer();
        QVariantMap user = record.value("user").toMap();
        user.insert("name", "Before");
        record.insert("user", user);
        TestUtil::wait(UserAction::update(record)); // a stored session
        (*svc)->script("GET", "user/info",
            ServiceReply::ok(ServiceJson { { "username", "alice" }, { "name", "After" } })
                .after(1500));
        // Returns with the reply still held back: the stored user is already in place, but
        // initDone stays false until the service has answered.
        TestUtil::wait(Global::init());
        QCOMPARE(Global::userInfo().value().value("name").toString(), QStringLiteral("Before"));
        QVERIFY(!UserAction::initDone);
        QTRY_COMPARE(requestsTo("user/info"), 1); // asked, and not answered yet
        QCOMPARE(Global::userInfo().value().value("name").toString(), QStringLiteral("Before"));
        QTRY_COMPARE_WITH_TIMEOUT(
            Global::userInfo().value().value("name").toString(), QStringLiteral("After"), 10000);
        QTRY_VERIFY(UserAction::initDone);
        // The late answer has to reach the stored copy too, not just the one in memory.
        QCOMPARE(UserAction::info().value("name").toString(), QStringLiteral("After"));
    }

    // The client's start-up asks for the user info once its first frame is drawn, and asks even
    // when no frame ever comes.
    void startUpAfterTheFirstFrameStillAsks_data()
    {
        QTest::addColumn<bool>("drawn");
        QTest::newRow("the first frame is drawn") << true;
        QTest::newRow("no frame comes") << false;
    }

    void startUpAfterTheFirstFrameStillAsks()
    {
        QFETCH(bool, drawn);
        // The flag is shared by the whole process, so it is saved here and put back at the end for
        // later cases.
        const bool wasDrawn = Global::firstFrameRasterized;
        Global::firstFrameRasterized = false;
        SessionStart::setAfterFirstFrame(true);
        TestUtil::wait(Global::init());
        if (drawn)
            Global::firstFrameRasterized = true;
        // With no frame drawn, the request goes out only once maxWaitMs has run out; the extra
        // 5000 ms is slack. The drawn row should finish well before that.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo("user/info"), 1, SessionStart::maxWaitMs + 5000);
        QCOMPARE(events, QStringList { "GET user/info" });
        QVERIFY(!UserAction::initDone);
        SessionStart::setAfterFirstFrame(false);
        Global::firstFrameRasterized = wasDrawn;
    }

    // The start-up's own answer (asked with no token) may come after a sign-in: it leaves the new
    // session alone.
    void aLateStartUpAnswerLeavesALaterSignInAlone()
    {
        // Counts finished user/info replies at the network manager. The service's own log shows
        // when a request arrived, not when its answer reached the client, and this case depends on
        // the latter.
        int answered = 0;
        QNetworkAccessManager *http = Request::httpClient();
        // What earlier cases asked is answered before the count starts (a loaded machine answers
        // late).
        QTRY_VERIFY_WITH_TIMEOUT(
            http->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly).isEmpty(), 15000);
        // Owns the connection, which goes away with it at the end of the case. Without it the
        // lambda would outlive "answered", which it holds by reference.
        QObject context;
        connect(http, &QNetworkAccessManager::finished, &context,
            [&](QNetworkReply *r) { answered += r->url().path().endsWith("user/info") ? 1 : 0; });
        const QVariantMap data = loginAnswer();
        // Late enough that the sign-in's own request is answered first on a loaded machine too.
        (*svc)->script("GET", "user/info", ServiceReply::notLoggedIn().after(4000), 1);
        // Takes the script's single use, so the start-up's request gets the delayed refusal and
        // the sign-in's request the service's real answer.
        TestUtil::wait(Global::init());
        TestUtil::wait(UserAction::login(data));
        QTRY_VERIFY(UserAction::initDone);
        QCOMPARE(answered, 1); // the sign-in's
        QTRY_COMPARE_WITH_TIMEOUT(answered, 2, 10000); // and the start-up's, late
        // The late 401 answers a request sent without a token, so it doesn't match the session now
        // open and must not close it.
        QVERIFY(Global::isLogin());
        QVERIFY(UserAction::token());
        QCOMPARE(pageKind(root->topPage()), QStringLiteral("TabPage"));
    }

    void signInRunsTheStartUpInOrder()
    {
        // Set up before the sign-in, so that no early change signal is missed.
        QSignalSpy refreshes(&MomentUnreadController::instance(), &MomentUnreadController::changed);
        const QVariantMap data = loginAnswer();
        TestUtil::wait(UserAction::login(data));

        // These checks run as soon as login() returns: the page, the token and the keys are in
        // place, although the background start-up may still be running. A depth of 1 shows the
        // login page was replaced, not covered.
        QCOMPARE(pageKind(root->topPage()), QStringLiteral("TabPage"));
        QCOMPARE(root->depth(), 1);
        QVERIFY(Global::isLogin());
        QCOMPARE(UserAction::token().value_or(QString()), data.value("token").toString());
        QCOMPARE(LocalStorage::getString("private_pem"), data.value("private_key").toString());
        QCOMPARE(Global::appStatus().value(), AppStatus::connecting);

        QTRY_VERIFY(UserAction::initDone);
        // The order carries meaning: the database opens before the message sync and the chat list,
        // and the socket starts last, after the user info has arrived.
        QCOMPARE(events,
            (QStringList { "beginLoginSession", "status:AppStatus.connecting", "openDatabase",
                "offlineSync:force", "queryChatList", "GET user/info", "updateFriendList",
                "startSocket" }));
        QCOMPARE((*svc)->lastRequest("user/info")->header("Authorization"),
            "Bearer " + data.value("token").toByteArray());
        QCOMPARE(Global::userInfo().value().value("name").toString(), QStringLiteral("Alice"));
        QVERIFY(MomentUnreadController::instance().isPolling());
        QTRY_COMPARE(refreshes.count(), 1); // each refresh ends with one change
        QVERIFY(UserAction::getSettings().contains("new_msg_remind"));

        // A second init only restarts a closed socket.
        events.clear();
        socketOpen = false;
        TestUtil::wait(UserAction::init());
        QCOMPARE(events, QStringList { "startSocket" });
    }

    // Each row spoils one field of a good answer: a valid replacement overwrites it, an invalid
    // QVariant removes it. The number 12 checks that types are not converted, since toString()
    // would turn it into a usable-looking "12".
    void aBadLoginAnswerStoresNothing_data()
    {
        QTest::addColumn<QString>("drop");
        QTest::addColumn<QVariant>("replacement");
        QTest::newRow("user not a map") << "user" << QVariant("alice");
        QTest::newRow("no user") << "user" << QVariant();
        QTest::newRow("token a number") << "token" << QVariant(12);
        QTest::newRow("empty token") << "token" << QVariant("");
        QTest::newRow("no private key") << "private_key" << QVariant();
        QTest::newRow("public key a map") << "public_key" << QVariant(QVariantMap { { "k", 1 } });
    }

    void aBadLoginAnswerStoresNothing()
    {
        QFETCH(QString, drop);
        QFETCH(QVariant, replacement);
        QVariantMap data = loginAnswer();
        if (replacement.isValid())
            data.insert(drop, replacement);
        else
            data.remove(drop);
        // The whole answer has to be checked before anything is kept. A throw halfway through
        // storing would leave a token or key behind, which the checks below would find.
        QVERIFY_THROWS_EXCEPTION(std::exception, TestUtil::wait(UserAction::login(data)));
        QVERIFY(!UserAction::token());
        QVERIFY(!LocalStorage::get("info").isValid());
        QVERIFY(!LocalStorage::get("public_pem").isValid());
        QVERIFY(!Global::isLogin());
        QCOMPARE(pageKind(root->topPage()), QStringLiteral("LoginPage"));
        // Not even beginLoginSession ran, so the failure came before the first session step.
        QCOMPARE(events, QStringList());
    }

    void initRetriesWhileTheInfoFails()
    {
        UserAction::initRetryMs = 30;
        (*svc)->script("GET", "user/info", ServiceReply::error(500, "busy"), 2);
        TestUtil::wait(UserAction::login(loginAnswer()));
        QTRY_VERIFY(UserAction::initDone);
        QCOMPARE(requestsTo("user/info"), 3);
        QVERIFY(!UserAction::retryPending());
        // Failed attempts and the final one together start the socket just once.
        QCOMPARE(events.count("startSocket"), 1);
    }

    // Traces the requests: the first comes from the sign-in, the second from the direct init()
    // call, and the third from the timer. The script has no count, so each one fails and leaves a
    // retry waiting.
    void aFailureDuringARetryKeepsOneTimer()
    {
        UserAction::initRetryMs = 200;
        (*svc)->script("GET", "user/info", ServiceReply::error(500, "busy"));
        TestUtil::wait(UserAction::login(loginAnswer()));
        QTRY_COMPARE(requestsTo("user/info"), 1);
        QTRY_VERIFY(UserAction::retryPending());
        TestUtil::wait(UserAction::init()); // fails again and re-arms the same timer
        QCOMPARE(requestsTo("user/info"), 2);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo("user/info"), 3, 2000);
        // Waits 100 ms, half an interval. A second timer left over from the first failure would
        // send a fourth request in that time, while the proper next retry is still about 100 ms
        // away.
        QTest::qWait(UserAction::initRetryMs / 2);
        QCOMPARE(requestsTo("user/info"), 3);
    }

    void logoutAndSignOutCancelTheRetry()
    {
        // Long enough that no retry fires while the logout call runs.
        UserAction::initRetryMs = 300;
        (*svc)->script("GET", "user/info", ServiceReply::error(500, "busy"));
        TestUtil::wait(UserAction::login(loginAnswer()));
        QTRY_VERIFY(UserAction::retryPending());
        TestUtil::wait(UserAction::logout());
        QVERIFY(!UserAction::retryPending());
        // Counted after the logout; the wait of 600 ms is two intervals, so a surviving timer
        // would have shown itself.
        const int after = requestsTo("user/info");
        QTest::qWait(2 * UserAction::initRetryMs);
        QCOMPARE(requestsTo("user/info"), after);

        // A short interval from here on, because this part needs the retry to fire.
        UserAction::initRetryMs = 30;

        // A retry that fires after the user info was emptied (the "no-login" message) stops.
        TestUtil::wait(UserAction::login(loginAnswer()));
        QTRY_VERIFY(UserAction::retryPending());
        // Only the user info goes; the token stays stored. The timer still fires, finds nobody
        // signed in, and neither asks the service nor arms itself again.
        Global::userInfo().set({});
        const int before = requestsTo("user/info");
        QTRY_VERIFY(!UserAction::retryPending());
        QTest::qWait(2 * UserAction::initRetryMs);
        QCOMPARE(requestsTo("user/info"), before);

        // Account removal and the next sign-in cancel a waiting retry too.
        UserAction::initRetryMs = 300;
        // Back to 300 ms, so that the retry is still waiting when the removal cancels it.
        TestUtil::wait(UserAction::login(loginAnswer()));
        QTRY_VERIFY(UserAction::retryPending());
        TestUtil::wait(UserAction::remove());
        QVERIFY(!UserAction::retryPending());

        TestUtil::wait(UserAction::login(loginAnswer()));
        QTRY_VERIFY(UserAction::retryPending());
        (*svc)->clearScripts();
        // Signs in over a session whose retry is pending. With the failing script gone, the new
        // start-up succeeds, and the old timer must not be left behind it.
        TestUtil::wait(UserAction::login(loginAnswer()));
        QTRY_VERIFY(UserAction::initDone);
        QVERIFY(!UserAction::retryPending());
    }

    // The script refuses the first logout and is then used up, so the second one reaches the
    // service's own handler. A refusal leaves the session, token and page untouched and shows one
    // toast.
    void logoutOnlyAfterTheServiceAgreed()
    {
        const QString token = signIn();
        (*svc)->script(
            "GET", "user/logout", ServiceReply::error(500, "Operation error occurred"), 1);
        TestUtil::wait(UserAction::logout());
        QVERIFY(Global::isLogin());
        QCOMPARE(UserAction::token().value_or(QString()), token);
        QCOMPARE(events, QStringList { "GET user/logout" });
        QCOMPARE(ui->toasts.size(), 1);
        QCOMPARE(pageKind(root->topPage()), QStringLiteral("TabPage"));

        // The Contacts tab syncs its list as it shows; the logout comes after.
        AppRouter::tabPageName().set("contact");
        // Waits for the tab's own request first; otherwise it could land in the middle of the
        // logout's events and spoil the comparison.
        QTRY_VERIFY(events.contains("GET friend/list"));
        events.clear();
        TestUtil::wait(UserAction::logout());
        // The service comes first, as nothing local may be torn down until it agrees. The keys go
        // last, once the socket is closed.
        QCOMPARE(events,
            (QStringList { "GET user/logout", "removeTray", "clearContactListCache",
                "markSocketClosedByUser", "clearWidgetNotify", "disposeMessaging", "closeSocket",
                "clearUserPem" }));
        QVERIFY(!Global::isLogin());
        QVERIFY(!UserAction::token());
        QVERIFY(!LocalStorage::get("private_pem").isValid());
        QVERIFY(!UserAction::initDone);
        QVERIFY(!MomentUnreadController::instance().isPolling());
        QCOMPARE(AppRouter::tabPageName().value(), QStringLiteral("index"));
        // The tab page is gone from the stack, so there is no way back to it from the login page.
        QCOMPARE(root->routeNames(), QStringList { "/pages/login" });
        QCOMPARE(pageKind(root->topPage()), QStringLiteral("LoginPage"));

        // The old token no longer opens the account on the service.
        LocalStorage::save("token", token);
        const ResponseMap res = TestUtil::wait(
            Request::get("user/info", {}, std::nullopt, /*ignoreNotLogin=*/true, false));
        QCOMPARE(res.httpStatus, 401);
        // Left in place, the token would make cleanup() take it for a session still open.
        LocalStorage::remove("token");
    }

    void a401EndsTheSessionOnce()
    {
        signIn();
        (*svc)->script("GET", "user/info", ServiceReply::notLoggedIn());
        // Both requests leave before either is answered, so two refusals arrive for the same
        // session.
        auto first = UserAction::loadInfo();
        auto second = UserAction::loadInfo();
        QVERIFY(!TestUtil::wait(std::move(first)));
        QVERIFY(!TestUtil::wait(std::move(second)));
        // This step stands for the whole session end: it appears once each time a session is
        // closed.
        QCOMPARE(events.count("markSocketClosedByUser"), 1);
        QVERIFY(!Global::isLogin());
        // Set on the 401 path, and reset by the next sign-in, so that a later refusal can show the
        // page again.
        QVERIFY(AppRouter::loginShown);
        QCOMPARE(root->routeNames(), QStringList { "/pages/login" });
        QWidget *login = root->topPage();

        // The next sign-in opens a new period: a later 401 ends that session too.
        (*svc)->clearScripts();
        signIn();
        QVERIFY(!AppRouter::loginShown);
        (*svc)->script("GET", "user/info", ServiceReply::notLoggedIn());
        QVERIFY(!TestUtil::wait(UserAction::loadInfo()));
        // signIn() emptied the events, so this one belongs to the second session alone.
        QCOMPARE(events.count("markSocketClosedByUser"), 1);
        QCOMPARE(pageKind(root->topPage()), QStringLiteral("LoginPage"));
        QVERIFY(root->topPage() != login);
    }

    // The friend list was asked for (as the Contacts tab asks when it shows) just before the
    // logout; the service, which has ended the session, refuses it while the logout's steps run:
    // they run once, and the login page shows once.
    void aRefusalDuringTheLogoutEndsTheSessionOnce()
    {
        signIn();
        (*svc)->script("GET", "friend/list", ServiceReply::notLoggedIn().after(400));
        auto &h = UserAction::hooks();
        // Holds the logout open until the refusal has been logged, which forces the two to
        // overlap. The loop gives up after 250 turns of 20 ms, about 5 seconds, so a missing
        // refusal fails the check below instead of hanging.
        h.closeSocket = [this]() -> QCoro::Task<> {
            socketOpen = false;
            events.append("closeSocket");
            // The logout is still under way when the refusal comes.
            for (int i = 0; i < 250 && !LogRecorder::mentions("friend/list 401"); ++i)
                co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        };
        // Empties the log, so that a refusal logged earlier can't end the wait too soon.
        LogRecorder::take();
        const int asked = requestsTo("friend/list");
        detached(FriendAction::updateList(), "test", "the Contacts tab's list");
        // The logout may start only once the service has the request; its 400 delay then leaves
        // time for the logout to get going.
        QTRY_VERIFY(requestsTo("friend/list") > asked);
        TestUtil::wait(UserAction::logout());
        // Proves that the wait in closeSocket ended because of the refusal and not by running out
        // of turns.
        QVERIFY(LogRecorder::mentions("friend/list 401"));
        for (const char *step : { "removeTray", "clearContactListCache", "markSocketClosedByUser",
                 "clearWidgetNotify", "disposeMessaging", "closeSocket", "clearUserPem" })
            QVERIFY2(events.count(step) == 1, step);
        QVERIFY(!Global::isLogin());
        QVERIFY(!UserAction::token());
        QCOMPARE(root->routeNames(), QStringList { "/pages/login" });
        QCOMPARE(pageKind(root->topPage()), QStringLiteral("LoginPage"));
        QVERIFY(!AppRouter::loginShown); // the logout's own way, not the 401's
    }

    // Each body comes with HTTP status 200, so only the envelope's code can signal the end. 401
    // counts as a number and as text; 500 yields no info either, even with user data attached, but
    // keeps the session.
    void theInfoEnvelopeCode401EndsTheSession_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ends");
        QTest::newRow("number") << QByteArray(R"({"status":"error","code":401,"message":"x"})")
                                << true;
        QTest::newRow("text") << QByteArray(R"({"status":"error","code":"401","message":"x"})")
                              << true;
        QTest::newRow("another code")
            << QByteArray(R"({"status":"error","code":500,"data":{"username":"x"}})") << false;
    }

    void theInfoEnvelopeCode401EndsTheSession()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ends);
        signIn();
        (*svc)->script("GET", "user/info", ServiceReply::raw(200, body, "application/json"));
        QVERIFY(!TestUtil::wait(UserAction::loadInfo()));
        // With ends true the user must be gone, and with ends false still signed in.
        QCOMPARE(!Global::isLogin(), ends);
        QCOMPARE(events.count("markSocketClosedByUser"), ends ? 1 : 0);
        // Only an HTTP 401 makes the REST client show the login page.
        QVERIFY(!AppRouter::loginShown);
        // The page stays as it was in every row: this route clears the session without touching
        // the navigator.
        QCOMPARE(pageKind(root->topPage()), QStringLiteral("TabPage"));
    }

    void accountRemovalClearsTheSessionAndTheDatabase()
    {
        signIn();
        // Returns the path of the account's database file, noted now because the session it
        // belongs to is about to end.
        const QString file = ImDb::initDatabase();
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        QVERIFY(QFileInfo(file).fileName().contains("im_user_"));
        // Any tab other than "index" will do: it makes the reset after the removal visible.
        AppRouter::tabPageName().set("my");
        TestUtil::wait(UserAction::remove());
        QVERIFY(!QFileInfo::exists(file));
        // No request appears here: remove() clears the local side only. Unlike a logout, it takes
        // the tray away after the messaging is disposed of, and it deletes the database once the
        // socket is closed and before the keys go.
        QCOMPARE(events,
            (QStringList { "clearContactListCache", "markSocketClosedByUser", "clearWidgetNotify",
                "disposeMessaging", "removeTray", "closeSocket", "removeDatabase",
                "clearUserPem" }));
        QVERIFY(!Global::isLogin());
        QVERIFY(!UserAction::token());
        QVERIFY(!LocalStorage::get("info").isValid());
        QCOMPARE(AppRouter::tabPageName().value(), QStringLiteral("index"));
        QVERIFY(!MomentUnreadController::instance().isPolling());
    }

    // Three steps fail, two inside a coroutine and one as a plain call, and the event list must
    // match that of a removal without failures. Letting an exception stop the sequence would leave
    // the database file or the token behind.
    void accountRemovalRunsEveryStepPastFailures()
    {
        signIn();
        const QString file = ImDb::initDatabase();
        auto &h = UserAction::hooks();
        auto *e = &events;
        h.clearContactListCache = [e]() -> QCoro::Task<> {
            e->append("clearContactListCache");
            throw std::runtime_error("contacts");
            // Not reached, but needed: without a co_ keyword the lambda would be an ordinary
            // function and throw at the call, not when the task is awaited.
            co_return;
        };
        h.disposeMessaging = [e] {
            e->append("disposeMessaging");
            throw std::runtime_error("engine");
        };
        h.closeSocket = [e]() -> QCoro::Task<> {
            e->append("closeSocket");
            throw std::runtime_error("socket");
            co_return;
        };
        TestUtil::wait(UserAction::remove());
        QCOMPARE(events,
            (QStringList { "clearContactListCache", "markSocketClosedByUser", "clearWidgetNotify",
                "disposeMessaging", "removeTray", "closeSocket", "removeDatabase",
                "clearUserPem" }));
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(!Global::isLogin());
        QVERIFY(!UserAction::token());
        QVERIFY(!LocalStorage::get("info").isValid());
    }

    // An edit has to show in three places: the service receives the new value, and both the user
    // info in memory and the stored copy change without a new sign-in.
    void settingsAndProfileEdits()
    {
        signIn();
        QCOMPARE(UserAction::getSettings().value("new_msg_push").toString(), QStringLiteral("1"));
        TestUtil::wait(UserAction::updateSetting("new_msg_push", "0"));
        QCOMPARE((*svc)->lastRequest("user/settings")->field("value"), QStringLiteral("0"));
        QCOMPARE(UserAction::getSettings().value("new_msg_push").toString(), QStringLiteral("0"));

        TestUtil::wait(UserAction::updateUserData("bio", "hello"));
        QCOMPARE(Global::userInfo().value().value("bio").toString(), QStringLiteral("hello"));
        QCOMPARE(UserAction::info().value("bio").toString(), QStringLiteral("hello"));
    }
};

// Unlike the REST suite, this one shows real pages, so it needs the full QApplication that this
// macro creates.
QTEST_MAIN(TestSession)
#include "tst_foundation_session.moc"
