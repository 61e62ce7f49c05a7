// The moments badges end to end: the real sign-in against the local service starts the unread
// tracker; what friends post, like and comment reaches the Me badges within one poll, reading
// lowers the count, the read cursors never fall back, and a 401 during a poll ends the session.
#include "app/app_wiring.h"
#include "foundation/api/moment_api.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"
#include "moments/unread/moment_unread_controller.h"
#include "moments/unread/moment_unread_storage.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QtTest>

#include <memory>

using S = MomentUnreadStorage;

class TestMomentsUnread : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<MyNavigator> root;
    qint64 alice = 0, bob = 0, carol = 0;
    qint64 aliceMoment = 0;
    int scratch = 0;
    int sessionEnds = 0;

    static constexpr int pollMs = 300;

    LocalService &service() { return svc->service(); }
    static MomentUnreadController &tracker() { return MomentUnreadController::instance(); }
    static int badge(const char *key)
    {
        return AppRouter::getTabPageByName("my")->badges.value(key, -1);
    }

    void signIn(const QString &username)
    {
        Form form { { "username", username },
            { "password", service().encryptForService(username + "123") },
            { "device_id", service().encryptForService("device-1") },
            { "push_token", service().encryptForService("push-1") } };
        const QVariantMap data = TestUtil::wait(Request::post("login", form)).data().toMap();
        QVERIFY(!data.isEmpty());
        TestUtil::wait(UserAction::login(data));
        QTRY_VERIFY(UserAction::initDone);
    }

    // A call of another user's own client, beside the client under test; the answer's data.
    QVariant callAs(qint64 user, const QByteArray &method, const QString &route,
        const QList<QPair<QString, QString>> &fields = {})
    {
        return svc->callAs(user, method, route, fields);
    }

    qint64 post(qint64 user, const QString &text)
    {
        return callAs(user, "POST", "moment/publish", { { "content", text }, { "images", "[]" } })
            .toMap()
            .value("id")
            .toLongLong();
    }

    QVariantMap detail(qint64 momentId)
    {
        return TestUtil::wait(MomentApi::getMomentDetail(momentId)).data().toMap();
    }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("moments_unread") + "/prefs.ini");
        MomentUnreadController::pollIntervalMs = pollMs;
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        for (const char *name : { "alice", "bob", "carol" }) {
            ServiceUser u;
            u.username = QString::fromLatin1(name);
            u.password = u.username + "123";
            u.name = u.username.at(0).toUpper() + u.username.mid(1);
            service().addUser(std::move(u));
        }
        alice = service().store().userByLogin("alice")->id;
        bob = service().store().userByLogin("bob")->id;
        carol = service().store().userByLogin("carol")->id;
        service().store().makeFriends(alice, bob);
        service().store().makeFriends(alice, carol);
        // What was there before Alice's first sign-in counts as read.
        aliceMoment = post(alice, "Old news");
        QVERIFY(aliceMoment > 0);
        callAs(bob, "PUT", QStringLiteral("moment/like/%1").arg(aliceMoment));
        post(bob, "An old post of Bob's");
        ui = std::make_unique<RecordingUi>();
    }

    void init()
    {
        ImDb::useDirectory(TestUtil::scratchDir(QStringLiteral("moments_db_%1").arg(++scratch)));
        Request::resetForTest();
        AppWiring::install();
        UserAction::hooks().startSocket = [] {};
        auto real = Request::hooks().sessionEndedBy401;
        Request::hooks().sessionEndedBy401 = [this, real]() -> QCoro::Task<> {
            ++sessionEnds;
            co_await real();
        };
        sessionEnds = 0;
        AppRouter::setUp();
        root = std::make_unique<MyNavigator>();
        Global::navigatorKey() = root.get();
        root->pushNamed("/", RouteTransition::none);
        service().clearScripts();
        service().clearRequests();
        signIn("alice");
    }

    void cleanup()
    {
        if (Global::isLogin() || UserAction::token())
            TestUtil::wait(UserAction::clearLoginInfo());
        root.reset();
        service().clearScripts();
    }

    void cleanupTestCase()
    {
        UserAction::resetHooks();
        ui.reset();
        svc.reset();
    }

    void friendsActivityReachesTheBadgesAndReadingLowersThem()
    {
        // The first sign-in confirms the cursors: nothing is unread.
        QTRY_COMPARE(badge("moment_friend_new"), 0);
        QVERIFY(S::getCursorsReadyForApi());
        QVERIFY(tracker().isPolling());
        QCOMPARE(badge("moment"), 0);
        QCOMPARE(S::getSinceLikeId(), 1);

        // Bob posts: the dot shows within one poll, naming him.
        const qint64 bobsPost = post(bob, "Fresh snow on the pass");
        QTRY_COMPARE_WITH_TIMEOUT(badge("moment_friend_new"), 1, pollMs * 3);
        QCOMPARE(tracker().latestAuthor().value("name").toString(), QStringLiteral("Bob"));

        // Likes and comments on Alice's moment raise the count, which hides the dot.
        callAs(carol, "PUT", QStringLiteral("moment/like/%1").arg(aliceMoment));
        QTRY_COMPARE_WITH_TIMEOUT(badge("moment"), 1, pollMs * 3);
        callAs(bob, "POST", "moment/comment",
            { { "moment_id", QString::number(aliceMoment) }, { "reply_comment_id", "0" },
                { "content", "Nice!" } });
        callAs(carol, "POST", "moment/comment",
            { { "moment_id", QString::number(aliceMoment) }, { "reply_comment_id", "0" },
                { "content", "Agreed" } });
        QTRY_COMPARE_WITH_TIMEOUT(badge("moment"), 3, pollMs * 3);
        QCOMPARE(tracker().unreadCount(), 3);
        QCOMPARE(badge("moment_friend_new"), 0);

        // Alice opens her moment: its likes and comments count as read.
        TestUtil::wait(tracker().markSeenForDisplayedMoment(detail(aliceMoment)));
        QCOMPARE(tracker().unreadCount(), 0);
        QCOMPARE(badge("moment"), 0);
        QCOMPARE(badge("moment_friend_new"), 1); // Bob's post is still new
        const qint64 likeSeen = S::getSinceLikeId();
        const qint64 commentSeen = S::getSinceCommentId();
        QVERIFY(likeSeen >= 2 && commentSeen >= 2);

        // Then Bob's post: the dot goes.
        TestUtil::wait(tracker().markSeenForDisplayedMoment(detail(bobsPost)));
        QCOMPARE(S::getSinceFriendMomentId(), bobsPost);
        QCOMPARE(badge("moment_friend_new"), 0);

        // Older moments never pull a watermark back, here or on the service.
        service().clearRequests();
        TestUtil::wait(tracker().markSeenForDisplayedMoment(detail(bobsPost - 1)));
        QVERIFY(service().requestsTo("moment/unread/sync").isEmpty());
        QCOMPARE(S::getSinceFriendMomentId(), bobsPost);
        TestUtil::wait(MomentApi::postMomentUnreadSync(0, 0, 0));
        TestUtil::wait(tracker().refresh());
        QCOMPARE(S::getSinceLikeId(), likeSeen);
        QCOMPARE(S::getSinceCommentId(), commentSeen);
        QCOMPARE(S::getSinceFriendMomentId(), bobsPost);
        QCOMPARE(tracker().unreadCount(), 0);
    }

    void watermarksOutliveTheSession()
    {
        QTRY_COMPARE(badge("moment"), 0);
        TestUtil::wait(tracker().markSeenForDisplayedMoment(detail(aliceMoment)));
        const qint64 likeSeen = S::getSinceLikeId();
        QVERIFY(likeSeen > 0);
        TestUtil::wait(UserAction::clearLoginInfo());
        QVERIFY(!tracker().isPolling());
        QCOMPARE(badge("moment"), 0);

        // A like while Alice is away is unread when she is back; the old ones are not.
        callAs(bob, "PUT", QStringLiteral("moment/like/%1").arg(aliceMoment)); // Bob's like goes
        callAs(bob, "PUT", QStringLiteral("moment/like/%1").arg(aliceMoment)); // and comes again
        service().clearRequests();
        signIn("alice");
        QTRY_COMPARE(tracker().unreadCount(), 1);
        const auto first = service().requestsTo("moment/unread").value(0);
        QCOMPARE(first.queryValue("since_like_id").toLongLong(), likeSeen);
        QCOMPARE(first.queryValue("cursors_ready"), QStringLiteral("1"));
    }

    void unauthorizedPollEndsTheSessionOnce()
    {
        TestUtil::wait(tracker().refresh());
        QVERIFY(badge("moment") >= 0);
        service().script("GET", "moment/unread", ServiceReply::notLoggedIn());
        QTRY_VERIFY_WITH_TIMEOUT(!Global::isLogin(), pollMs * 4);
        QVERIFY(!tracker().isPolling());
        QTest::qWait(pollMs * 3);
        QCOMPARE(sessionEnds, 1);
        QCOMPARE(badge("moment"), 0);
    }
};

QTEST_MAIN(TestMomentsUnread)
#include "tst_moments_unread.moc"
