// The Me page and the account settings end to end: the real client signed in through its
// sign-in page against the local service; another user's like reaches the Me page's moments row
// through the unread tracker, and the account settings keep the service's order of options.
#include "account/me/my_page.h"
#include "account/me/myinfo_page.h"
#include "account/pages/login_page.h"
#include "account/settings/setting_page.h"
#include "account/settings/settings_page.h"
#include "app/app_wiring.h"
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
#include "moments/unread/moment_unread_storage.h"
#include "shell/components/hover_bg.h"
#include "shell/components/input_field.h"
#include "shell/components/list_cell.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_button_widget.h"
#include "shell/tab_page.h"
#include "support/coro_wait.h"
#include "support/fake_window_listener.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/setting_rows.h"
#include "support/test_util.h"

#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

// The point is the centre in the widget's own coordinates, worked out from its present size, so
// the widget has to be laid out first: a 40 by 20 button is pressed at (20, 10).
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

} // namespace

// The service, its users, Alice's moment and the recording UI last for the whole run, while the
// window listener and the client are new for each test. What a test leaves in the service is still
// there for the next one. Recorded requests are cleared before sign-in, so counts include what
// sign-in asked.
class TestAccountMe : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<FakeWindowListener> window;
    std::unique_ptr<ImApp> root;
    qint64 alice = 0, bob = 0;
    qint64 aliceMoment = 0;

    MyNavigator *nav() const { return root->navigator(); }
    // Null both while there is no inner pane and while a page of another type is on top, so
    // QTRY_VERIFY(top<P>()) can poll through the whole navigation.
    template<typename P> P *top() const
    {
        MyNavigator *pane = AppRouter::innerNavigator();
        return pane ? qobject_cast<P *>(pane->topPage()) : nullptr;
    }
    static MomentUnreadController &tracker() { return MomentUnreadController::instance(); }

    // A failed check in here returns from this helper alone, not from its caller; init() calls it
    // last, so no further set-up step runs after a failed sign-in.
    void signIn()
    {
        auto *login = qobject_cast<LoginPage *>(nav()->topPage());
        QVERIFY(login);
        login->accountField()->lineEdit()->setFocus();
        QTest::keyClicks(login->accountField()->lineEdit(), "alice");
        QTest::keyClicks(login->passwordField()->lineEdit(), "alice123");
        click(login->loginButton());
        QTRY_VERIFY(qobject_cast<TabPage *>(nav()->topPage()));
        QTRY_VERIFY(UserAction::initDone);
    }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("account_me") + "/prefs.ini");
        ImDb::useDirectory(TestUtil::scratchDir("account_me_db"));
        MyNavigator::cupertinoDurationMs = 0;
        MyNavigator::fromBottomDurationMs = 0;
        // No poll comes by itself: what the page shows comes from its own refresh, until a test
        // starts polling.
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        alice = (*svc)->addUser("alice", "alice123", "Alice").id;
        bob = (*svc)->addUser("bob", "bob123", "Bob").id;
        (*svc)->store().makeFriends(alice, bob);
        // Published as Alice before any client signs in, so the moment is already there at the
        // first sign-in. A missing id becomes 0 through toLongLong() and is stopped by the check
        // below.
        aliceMoment = svc->callAs(alice, "POST", "moment/publish",
                             { { "content", "Morning run" }, { "images", "[]" } })
                          .toMap()
                          .value("id")
                          .toLongLong();
        QVERIFY(aliceMoment > 0);
        ui = std::make_unique<RecordingUi>();
        Global::initSystemInfo();
        SubscribeAction::init();
        ImMessageAction::init();
    }

    void init()
    {
        window = std::make_unique<FakeWindowListener>();
        // Requests, hooks and routes hold state outside the client object, so they are put back
        // before the new ImApp exists. The wiring goes in after resetHooks(), so that the reset
        // can't undo anything it sets.
        Request::resetForTest();
        UserAction::resetHooks();
        AppWiring::install();
        AppRouter::setUp();
        AppRouter::pathList().clear();
        AppRouter::loginShown = false;
        Global::userInfo().set({});
        (*svc)->clearScripts();
        (*svc)->clearRequests();
        root = std::make_unique<ImApp>();
        root->resize(950, 680);
        root->show();
        nav()->pushNamed("/", RouteTransition::none);
        signIn();
    }

    // Undoes the 200 ms interval of the like test and signs out while the client still exists; the
    // client then goes before its window listener. After the logout test no login is left and the
    // wait is skipped.
    void cleanup()
    {
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
        if (Global::isLogin())
            TestUtil::wait(UserAction::clearLoginInfo());
        root.reset();
        window.reset();
    }

    void cleanupTestCase()
    {
        UserAction::resetHooks();
        ui.reset();
        svc.reset();
    }

    // Follows the count from 0 to 1 after Bob's like, to 2 after his comment, and to an empty text
    // once Alice has seen the moment.
    void aLikeShowsOnTheMePage()
    {
        // The first sign-in takes what was there as read.
        QTRY_VERIFY(MomentUnreadStorage::getCursorsReadyForApi());
        QCOMPARE(tracker().unreadCount(), 0);

        svc->callAs(bob, "PUT", QStringLiteral("moment/like/%1").arg(aliceMoment));
        // Sign-in may already have asked for the unread count, so the check further down needs
        // more than this number, not just more than zero.
        const int asked = int((*svc)->requestsTo("moment/unread").size());
        AppRouter::navigateTo("/pages/my");
        QTRY_VERIFY(top<MyPage>());
        MyPage *page = top<MyPage>();
        // Opening the page asks the tracker, which brings the count.
        QTRY_COMPARE(page->indicationText(), QStringLiteral("1"));
        QVERIFY((*svc)->requestsTo("moment/unread").size() > asked);
        QCOMPARE(tracker().unreadCount(), 1);
        TestUtil::grab(page, "e2e_my_page_count");

        // While the page is open, the tracker's polls redraw it.
        MomentUnreadController::pollIntervalMs = 200;
        tracker().startPolling();
        svc->callAs(bob, "POST", "moment/comment",
            { { "moment_id", QString::number(aliceMoment) }, { "reply_comment_id", "0" },
                { "content", "Nice pace" } });
        QTRY_COMPARE(page->indicationText(), QStringLiteral("2"));

        // Alice reads her moment: the row shows nothing once the tracker knows.
        const QVariantMap detail
            = svc->callAs(alice, "GET", QStringLiteral("moment/detail/%1").arg(aliceMoment))
                  .toMap();
        QVERIFY(!detail.isEmpty());
        TestUtil::wait(tracker().markSeenForDisplayedMoment(detail));
        QTRY_COMPARE(page->indicationText(), QString());
    }

    void accountSettingsKeepTheServiceOrder()
    {
        const QList<QStringList> expected
            = SettingRows::of((*svc)->store().userInfo(*(*svc)->store().user(alice)));
        // If the service's order were already alphabetical, a client that sorted the options, as a
        // QVariantMap sorts its keys, would pass unnoticed. A missing second row fails here too:
        // value(1) then gives an empty list, equal to its sorted copy.
        QStringList byName = expected.value(1);
        byName.sort();
        QVERIFY2(expected.value(1) != byName, "the service lists its options by name");

        const int before = int((*svc)->requestsTo("user/info").size());
        AppRouter::navigateTo("/pages/my");
        QTRY_VERIFY(top<MyPage>());
        // The Me page's own load of the user info, before the one of the settings page.
        QTRY_COMPARE((*svc)->requestsTo("user/info").size(), before + 1);
        ListCell *row = top<MyPage>()->menuRows().value(1);
        QVERIFY(row);
        QCOMPARE(row->title(), QStringLiteral("Account settings"));
        // The page's reload answers late, so its first drawing is the stored copy's.
        (*svc)->script("GET", "user/info",
            ServiceReply::ok((*svc)->store().userInfo(*(*svc)->store().user(alice))).after(600), 1);
        const int loads = int((*svc)->requestsTo("user/info").size());
        click(row->row());
        QTRY_VERIFY(top<SettingPage>());
        SettingPage *page = top<SettingPage>();
        // Compared at once, without a retry, so that the stored copy is what gets checked: waiting
        // here could let the delayed reply fill the page first.
        QCOMPARE(SettingRows::of(*page), expected);
        QTRY_COMPARE((*svc)->requestsTo("user/info").size(), loads + 1);
        QTRY_COMPARE(SettingRows::of(*page), expected);
        TestUtil::grab(page, "e2e_setting_page");
    }

    void avatarChangeReachesTheServiceAndTheMeCard()
    {
        const QString picture = TestUtil::scratchDir("account_me_avatar") + "/face.png";
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(picture));
        AppRouter::navigateTo("/pages/my");
        QTRY_VERIFY(top<MyPage>());
        // A guarded pointer, because the profile opens over the Me page: it turns null if
        // navigation destroys the page, and the check near the end then fails instead of reading
        // freed memory.
        QPointer<MyPage> me = top<MyPage>();
        AppRouter::navigateTo("/pages/myinfo");
        QTRY_VERIFY(top<MyinfoPage>());
        MyinfoPage *profile = top<MyinfoPage>();

        int picked = 0;
        // The first pick returns an empty path, as a cancelled choice would, and the second the
        // picture. The lambda refers to picked and picture, which are locals of this test, so the
        // hook must not be called after it returns.
        MyinfoPage::pickImage = [&] {
            ++picked;
            return picked == 1 ? QString() : picture;
        };
        // Nothing chosen: nothing sent.
        click(profile->row("Avatar")->row());
        QTRY_COMPARE(picked, 1);
        // An upload that must not happen can't be waited for, so the event loop gets 50 ms in
        // which a wrong one could show up.
        QTest::qWait(50);
        QCOMPARE((*svc)->requestsTo("user/upload_avatar").size(), 0);

        click(profile->row("Avatar")->row());
        QTRY_COMPARE((*svc)->requestsTo("user/upload_avatar").size(), 1);
        // The service's stored value is the reference for the four places that must follow it:
        // profile page, global user info, saved info and the Me card.
        const QString url = (*svc)->store().user(alice)->avatar;
        QVERIFY(url.startsWith("http"));
        QTRY_COMPARE(profile->user().value("avatar").toString(), url);
        QTRY_COMPARE(Global::userInfo().value().value("avatar").toString(), url);
        QCOMPARE(UserAction::info().value("avatar").toString(), url);
        QVERIFY(me);
        QCOMPARE(
            me->avatarButton()->findChild<QuilAvatar *>()->data().value("avatar").toString(), url);
        MyinfoPage::pickImage = nullptr;
    }

    void logoutFromTheSettingsLandsOnSignIn()
    {
        AppRouter::navigateTo("/pages/settings");
        QTRY_VERIFY(top<SettingsPage>());
        QTRY_VERIFY(top<SettingsPage>()->row("Logout"));
        // The recording UI outlives the tests, so dialogs of earlier ones are dropped before
        // counting; the new one has to be there as soon as the click returns.
        ui->dialogs.clear();
        click(top<SettingsPage>()->row("Logout")->row());
        QCOMPARE(ui->openDialogs().size(), 1);
        ui->pressConfirm();
        QTRY_VERIFY(qobject_cast<LoginPage *>(nav()->topPage()));
        QCOMPARE((*svc)->requestsTo("user/logout").size(), 1);
        QVERIFY(!Global::isLogin());
        QVERIFY(UserAction::info().isEmpty());
    }
};

QTEST_MAIN(TestAccountMe)
#include "tst_account_me.moc"
