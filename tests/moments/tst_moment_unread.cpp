// The read watermarks on the device and the unread tracker against the local service.
#include "app/app_wiring.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/badge_action.h"
#include "moments/unread/moment_unread_controller.h"
#include "moments/unread/moment_unread_storage.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/test_util.h"

#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

using S = MomentUnreadStorage;

class TestMomentUnread : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    qint64 viewer = 0;

    static QMap<QString, int> meBadges() { return AppRouter::getTabPageByName("my")->badges; }
    LocalService &service() { return svc->service(); }
    QList<ServiceRequest> unreadRequests() { return service().requestsTo("moment/unread"); }

    // The viewer signed in as far as the tracker needs: a session token and the user info.
    void signIn()
    {
        ServiceUser &u = *service().store().user(viewer);
        LocalStorage::save("token", service().store().openSession(u.id, {}, {}).token);
        Global::userInfo().set(
            QJsonDocument::fromJson(QByteArray::fromStdString(service().store().userInfo(u).dump()))
                .toVariant()
                .toMap());
    }

    // An unread answer with these data fields.
    static ServiceReply unreadAnswer(const ServiceJson &data) { return ServiceReply::ok(data); }

    void wipeStore() { LocalStorage::settings().clear(); }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("moment_unread") + "/prefs.ini");
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        viewer = service().addUser("vera", "vera123", "Vera").id;
        AppWiring::install();
        AppRouter::setUp();
        MomentUnreadController::pollIntervalMs = 20;
    }

    void init()
    {
        Request::resetForTest();
        service().clearScripts();
        service().clearRequests();
        wipeStore();
        Global::userInfo().set({});
    }

    void cleanup()
    {
        MomentUnreadController::instance().onLogout();
        LocalStorage::remove("token");
    }

    // --- the store ---------------------------------------------------------------------------

    void keysAreScopedPerViewer()
    {
        Global::userInfo().set({ { "user_id", "u-1.2 " }, { "id", 3 } });
        S::setWatermarks(5, -1);
        QCOMPARE(LocalStorage::get("moment_unread_since_like_id__u-1_2").toInt(), 5);
        QVERIFY(!LocalStorage::get(S::scoped(S::sinceCommentKey)).isValid()); // -1 wrote nothing

        Global::userInfo().set({});
        for (const QString &key : S::baseKeys())
            LocalStorage::save(key, 1);
        LocalStorage::save("locale", "en_US");
        QCOMPARE(S::getSinceLikeId(), 1); // no viewer: the base key itself
        S::clearAllMomentUnreadLocal();
        for (const QString &key : S::baseKeys())
            QVERIFY(!LocalStorage::get(key).isValid());
        QCOMPARE(LocalStorage::get("moment_unread_since_like_id__u-1_2").toInt(), 5);
        QCOMPARE(LocalStorage::getString("locale"), QStringLiteral("en_US"));
    }

    void bootstrapSeedsOnlyEmptyWatermarks_data()
    {
        QTest::addColumn<int>("like");
        QTest::addColumn<int>("comment");
        QTest::addColumn<int>("maxLike");
        QTest::addColumn<int>("maxComment");
        QTest::addColumn<bool>("wrote");
        QTest::addColumn<int>("likeAfter");
        QTest::addColumn<int>("commentAfter");
        QTest::newRow("like empty") << 0 << 40 << 55 << 60 << true << 55 << 40;
        QTest::newRow("maxima 0") << 0 << 0 << 0 << 0 << false << 0 << 0;
        QTest::newRow("both empty") << 0 << 0 << 3 << 4 << true << 3 << 4;
        QTest::newRow("both set") << 9 << 9 << 30 << 30 << false << 9 << 9;
        QTest::newRow("negative stored") << -2 << 1 << 1 << 0 << true << 1 << 1;
    }
    void bootstrapSeedsOnlyEmptyWatermarks()
    {
        QFETCH(int, like);
        QFETCH(int, comment);
        QFETCH(int, maxLike);
        QFETCH(int, maxComment);
        Global::userInfo().set({ { "id", 12 } });
        S::setWatermarks(0, 0);
        LocalStorage::save(S::scoped(S::sinceLikeKey), like);
        LocalStorage::save(S::scoped(S::sinceCommentKey), comment);
        QTEST(S::bootstrapUnreadWatermarksFromServer(maxLike, maxComment), "wrote");
        QTEST(int(S::getSinceLikeId()), "likeAfter");
        QTEST(int(S::getSinceCommentId()), "commentAfter");
        QCOMPARE(S::scoped(S::sinceLikeKey), QStringLiteral("moment_unread_since_like_id__12"));
    }

    void serverReadStateReplacesLocal()
    {
        Global::userInfo().set({ { "id", 12 } });
        S::setWatermarks(30, 40);
        S::bumpFriendFeedSeenMaxFriend(50);
        S::applyServerReadState(QVariantMap { { "since_like_id", "7" } });
        QCOMPARE(S::getSinceLikeId(), 7);
        QCOMPARE(S::getSinceCommentId(), 0);
        QCOMPARE(S::getSinceFriendMomentId(), 0);
        QVERIFY(!S::getCursorsReadyForApi());

        S::applyServerReadState(std::nullopt);
        S::applyServerReadState(QVariantMap {});
        QCOMPARE(S::getSinceLikeId(), 7);

        S::applyServerReadState(
            QVariantMap { { "since_like_id", 8 }, { "cursors_bootstrapped", "1" } });
        QVERIFY(S::getCursorsReadyForApi());
        S::applyServerReadState(
            QVariantMap { { "since_like_id", 8 }, { "cursors_bootstrapped", false } });
        QVERIFY(S::getCursorsReadyForApi()); // never cleared
    }

    void anchorAndFriendWatermarkOnlyRise()
    {
        Global::userInfo().set({ { "id", 12 } });
        S::setLastFeedAnchorMomentId(20);
        S::setLastFeedAnchorMomentId(0);
        S::setLastFeedAnchorMomentId(20);
        S::setLastFeedAnchorMomentId(15);
        QCOMPARE(S::getLastFeedAnchorMomentId(), 20);

        QVERIFY(S::bumpFriendFeedSeenMaxFriend(10));
        QVERIFY(!S::bumpFriendFeedSeenMaxFriend(10));
        QVERIFY(!S::bumpFriendFeedSeenMaxFriend(-5));
        QVERIFY(S::bumpFriendFeedSeenFromListAndAnchor(3)); // the anchor 20 is larger
        QCOMPARE(S::getSinceFriendMomentId(), 20);
        QVERIFY(S::bumpFriendFeedSeenFromListAndAnchor(25));
        QCOMPARE(S::getSinceFriendMomentId(), 25);
    }

    void legacyKeyGoesOnRead()
    {
        for (int reader = 0; reader < 2; ++reader) {
            LocalStorage::save(S::legacyKey, 99);
            reader == 0 ? S::getSinceLikeId() : S::getSinceCommentId();
            QVERIFY(!LocalStorage::get(S::legacyKey).isValid());
        }
        LocalStorage::save(S::legacyKey, 99);
        S::getSinceFriendMomentId();
        QVERIFY(LocalStorage::get(S::legacyKey).isValid());
    }

    // --- the tracker -------------------------------------------------------------------------

    void badgesFollowCountAndFriendHint_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("friendNew");
        QTest::addColumn<int>("momentBadge");
        QTest::addColumn<int>("friendBadge");
        QTest::newRow("count hides the dot") << 3 << true << 3 << 0;
        QTest::newRow("dot alone") << 0 << true << 0 << 1;
        QTest::newRow("nothing") << 0 << false << 0 << 0;
    }
    void badgesFollowCountAndFriendHint()
    {
        QFETCH(int, count);
        QFETCH(bool, friendNew);
        signIn();
        service().script("GET", "moment/unread",
            unreadAnswer({ { "count", count }, { "has_friend_new", friendNew ? "1" : "0" },
                { "latest_author", { { "userDataId", "8" }, { "name", "Bob" } } },
                { "read_state", { { "since_like_id", 1 } } } }));
        auto &c = MomentUnreadController::instance();
        QSignalSpy changed(&c, &MomentUnreadController::changed);
        TestUtil::wait(c.refresh());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(c.unreadCount(), count);
        QCOMPARE(c.friendFeedNew(), friendNew);
        QCOMPARE(c.latestAuthor().value("name").toString(), QStringLiteral("Bob"));
        QTEST(meBadges().value("moment", -1), "momentBadge");
        QTEST(meBadges().value("moment_friend_new", -1), "friendBadge");
    }

    void firstRefreshSeedsThenAsksAgain()
    {
        signIn();
        // The latest script answers first.
        service().script("GET", "moment/unread", unreadAnswer({ { "count", 2 } }), 1);
        service().script("GET", "moment/unread",
            unreadAnswer({ { "count", 9 }, { "max_like_id", 50 }, { "max_comment_id", 0 } }), 1);
        auto &c = MomentUnreadController::instance();
        TestUtil::wait(c.refresh());
        const auto sent = unreadRequests();
        QCOMPARE(sent.size(), 2);
        QVERIFY(!sent.at(0).hasQuery("cursors_ready")); // absent, not "0"
        QCOMPARE(sent.at(0).queryValue("since_like_id"), QStringLiteral("0"));
        QCOMPARE(sent.at(1).queryValue("since_like_id"), QStringLiteral("50"));
        QCOMPARE(sent.at(1).queryValue("since_comment_id"), QStringLiteral("0"));
        QCOMPARE(sent.at(1).queryValue("cursors_ready"), QStringLiteral("1"));
        QCOMPARE(c.unreadCount(), 2);
        QVERIFY(S::getCursorsReadyForApi());

        // Ready now: one request per refresh.
        service().clearRequests();
        TestUtil::wait(c.refresh());
        QCOMPARE(unreadRequests().size(), 1);
    }

    void readStateNeverSeedsFromMaxima()
    {
        signIn();
        service().script("GET", "moment/unread",
            unreadAnswer({ { "count", 1 }, { "max_like_id", 50 }, { "max_comment_id", 60 },
                { "feed_anchor_moment_id", 33 },
                { "read_state",
                    { { "since_like_id", 0 }, { "since_comment_id", 0 },
                        { "since_friend_moment_id", 0 } } } }));
        TestUtil::wait(MomentUnreadController::instance().refresh());
        QCOMPARE(S::getSinceLikeId(), 0);
        QCOMPARE(S::getSinceCommentId(), 0);
        QCOMPARE(S::getLastFeedAnchorMomentId(), 33);
        // Not ready at first: the second attempt goes out with the flag, then it stops.
        QCOMPARE(unreadRequests().size(), 2);
    }

    void failedRefreshKeepsValuesAndRepublishes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("status error") << 0;
        QTest::newRow("data not a map") << 1;
        QTest::newRow("server error") << 2;
        QTest::newRow("no answer") << 3;
    }
    void failedRefreshKeepsValuesAndRepublishes()
    {
        QFETCH(int, kind);
        signIn();
        auto &c = MomentUnreadController::instance();
        service().script("GET", "moment/unread",
            unreadAnswer({ { "count", 4 }, { "has_friend_new", true },
                { "latest_author", { { "name", "Bob" } } },
                { "read_state", ServiceJson::object() } }),
            2);
        TestUtil::wait(c.refresh());
        QCOMPARE(c.unreadCount(), 4);
        const QList<ServiceReply> failures {
            ServiceReply::json(200, { { "status", "error" }, { "data", { { "count", 0 } } } }),
            ServiceReply::ok("text"), ServiceReply::error(500, "broken"), ServiceReply::dropped()
        };
        service().script("GET", "moment/unread", failures.at(kind));
        BadgeAction::put(0, "moment", "my"); // the refresh must put it back
        QSignalSpy changed(&c, &MomentUnreadController::changed);
        TestUtil::wait(c.refresh());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(c.unreadCount(), 4);
        QVERIFY(c.friendFeedNew());
        QCOMPARE(c.latestAuthor().value("name").toString(), QStringLiteral("Bob"));
        QCOMPARE(meBadges().value("moment"), 4);
    }

    void notEligibleZeroesWithoutAsking()
    {
        auto &c = MomentUnreadController::instance();
        signIn();
        service().script("GET", "moment/unread", unreadAnswer({ { "count", 5 } }));
        TestUtil::wait(c.refresh());
        QCOMPARE(c.unreadCount(), 5);
        Global::userInfo().set({});
        service().clearRequests();
        TestUtil::wait(c.refresh());
        QCOMPARE(c.unreadCount(), 0);
        QCOMPARE(meBadges().value("moment", -1), 0);
        QVERIFY(unreadRequests().isEmpty());
    }

    void markSeen_data()
    {
        QTest::addColumn<QByteArray>("moment"); // ME stands for the viewer
        QTest::addColumn<int>("friendBefore");
        QTest::addColumn<bool>("pushes");
        QTest::addColumn<int>("likeAfter");
        QTest::addColumn<int>("commentAfter");
        QTest::addColumn<int>("friendAfter");
        QTest::newRow("own moment, own like and comment")
            << QByteArray("{'id':95,'user_id':'ME','like_users':[{'id':70,'userDataId':'ME'}], "
                          "'comments':[{'id':71,'user_id':'ME'}]}")
            << 80 << false << 10 << 10 << 80;
        QTest::newRow("friend moment, newer id only")
            << QByteArray("{'id':90,'user_id':'8'}") << 80 << true << 10 << 10 << 90;
        QTest::newRow("friend moment seen before")
            << QByteArray("{'id':'70','user_id':8}") << 80 << false << 10 << 10 << 80;
        QTest::newRow("likes and comments by others") << QByteArray(
            "{'id':95,'user_id':'ME','like_users':[{'id':30,'user_id':9}, "
            "{'id':40,'userDataId':'ME','user_id':9},'junk'], "
            "'comments':[{'id':25,'user_id':8},{'id':5,'user_id':9},{'id':99,'user_id':''}]}")
                                                      << 80 << true << 30 << 25 << 80;
        QTest::newRow("old like, no rise")
            << QByteArray("{'id':'x','user_id':8, 'like_users':[{'id':9,'user_id':8}]}") << 80
            << false << 10 << 10 << 80;
    }
    void markSeen()
    {
        QFETCH(QByteArray, moment);
        QFETCH(int, friendBefore);
        QFETCH(bool, pushes);
        signIn();
        S::setWatermarks(10, 10);
        LocalStorage::save(S::scoped(S::sinceFriendMomentKey), friendBefore);
        LocalStorage::save(S::scoped(S::cursorsReadyKey), true);
        // The service echoes what it was sent, as a read state.
        service().script(
            "POST", "moment/unread/sync", ServiceReply::ok({ { "read_state", nullptr } }));
        service().script("GET", "moment/unread", unreadAnswer({ { "count", 0 } }));
        const QVariantMap m = QJsonDocument::fromJson(
            moment.replace("ME", QByteArray::number(viewer)).replace('\'', '"'))
                                  .toVariant()
                                  .toMap();
        TestUtil::wait(MomentUnreadController::instance().markSeenForDisplayedMoment(m));
        QTEST(int(S::getSinceLikeId()), "likeAfter");
        QTEST(int(S::getSinceCommentId()), "commentAfter");
        QTEST(int(S::getSinceFriendMomentId()), "friendAfter");
        const auto syncs = service().requestsTo("moment/unread/sync");
        QCOMPARE(syncs.size(), pushes ? 1 : 0);
        QCOMPARE(unreadRequests().size(), pushes ? 1 : 0);
        if (pushes) {
            QCOMPARE(syncs.at(0).field("since_like_id").toInt(), S::getSinceLikeId());
            QCOMPARE(
                syncs.at(0).field("since_friend_moment_id").toInt(), S::getSinceFriendMomentId());
        }
    }

    void batchTakesOneMaximumAndPushesOnce()
    {
        signIn();
        S::setWatermarks(10, 10);
        service().script("POST", "moment/unread/sync",
            ServiceReply::ok({ { "read_state",
                { { "since_like_id", 31 }, { "since_comment_id", 10 },
                    { "since_friend_moment_id", 77 }, { "cursors_bootstrapped", true } } } }));
        service().script("GET", "moment/unread", unreadAnswer({ { "count", 0 } }));
        const QVariantList moments {
            QVariantMap { { "id", 60 }, { "user_id", 8 } },
            QVariantMap { { "id", 75 }, { "user_id", 9 },
                { "like_users", QVariantList { QVariantMap { { "id", 31 }, { "user_id", 8 } } } } },
            QVariantMap { { "id", 99 }, { "user_id", viewer } },
        };
        auto &c = MomentUnreadController::instance();
        TestUtil::wait(c.markSeenForDisplayedMomentsBatch(moments));
        const auto syncs = service().requestsTo("moment/unread/sync");
        QCOMPARE(syncs.size(), 1);
        QCOMPARE(syncs.at(0).field("since_friend_moment_id"), QStringLiteral("75"));
        QCOMPARE(syncs.at(0).field("since_like_id"), QStringLiteral("31"));
        QCOMPARE(S::getSinceFriendMomentId(), 77); // the service's answer applied
        QVERIFY(S::getCursorsReadyForApi());

        service().clearRequests();
        TestUtil::wait(c.markSeenForDisplayedMomentsBatch({}));
        Global::userInfo().set({ { "id", viewer }, { "username", "vera" } }); // no marking id
        TestUtil::wait(c.markSeenForDisplayedMomentsBatch(
            { QVariantMap { { "id", 500 }, { "user_id", 8 } } }));
        QVERIFY(service().requests().isEmpty());
        QCOMPARE(S::getSinceFriendMomentId(), 77); // untouched
    }

    void pushSwallowsFailures()
    {
        signIn();
        service().script("POST", "moment/unread/sync", ServiceReply::notLoggedIn());
        int ends = 0;
        Request::hooks().sessionEndedBy401 = [&]() -> QCoro::Task<> {
            ++ends;
            co_return;
        };
        TestUtil::wait(MomentUnreadController::instance().pushReadCursorsToServer());
        service().script("POST", "moment/unread/sync", ServiceReply::dropped());
        TestUtil::wait(MomentUnreadController::instance().pushReadCursorsToServer());
        QCOMPARE(ends, 0); // the sync passes its 401 back
        QVERIFY(service().requestsTo("moment/unread/sync").size() >= 2);
        AppWiring::install();
    }

    void pollsOnlyWhileEligibleUntilLogout()
    {
        auto &c = MomentUnreadController::instance();
        service().script("GET", "moment/unread", unreadAnswer({ { "count", 2 } }));
        c.startPolling();
        QTest::qWait(5 * MomentUnreadController::pollIntervalMs);
        QVERIFY(unreadRequests().isEmpty());
        QVERIFY(c.isPolling()); // the timer keeps running

        signIn();
        QTRY_VERIFY(unreadRequests().size() >= 2);
        QTRY_COMPARE(meBadges().value("moment"), 2);

        c.onLogout();
        QVERIFY(!c.isPolling());
        QCOMPARE(c.unreadCount(), 0);
        QCOMPARE(meBadges().value("moment", -1), 0);
        QCOMPARE(meBadges().value("moment_friend_new", -1), 0);
        // Requests sent before the logout may still reach the service on a loaded machine:
        // counted from the moment none has come for ten periods.
        for (int quiet = 0; quiet < 10;) {
            const auto before = unreadRequests().size();
            QTest::qWait(MomentUnreadController::pollIntervalMs);
            quiet = unreadRequests().size() == before ? quiet + 1 : 0;
        }
        const auto sent = unreadRequests().size();
        QTest::qWait(5 * MomentUnreadController::pollIntervalMs);
        QCOMPARE(unreadRequests().size(), sent);
    }

    // A refresh still waiting for its answer at logout leaves the signed-out state alone.
    void logoutWinsOverARefreshUnderWay()
    {
        auto &c = MomentUnreadController::instance();
        signIn();
        LocalStorage::save(S::scoped(S::cursorsReadyKey), true);
        service().script("GET", "moment/unread",
            unreadAnswer({ { "count", 6 }, { "has_friend_new", true },
                             { "read_state", { { "since_like_id", 40 } } } })
                .after(200));
        service().script("POST", "moment/unread/sync",
            ServiceReply::ok({ { "read_state", { { "since_like_id", 41 } } } }).after(200));
        QSignalSpy changed(&c, &MomentUnreadController::changed);
        auto refreshing = c.refresh();
        auto pushing = c.pushReadCursorsToServer();
        QTRY_COMPARE(unreadRequests().size(), 1);
        c.onLogout();
        Global::userInfo().set({});
        TestUtil::wait(std::move(refreshing));
        TestUtil::wait(std::move(pushing));
        QCOMPARE(changed.count(), 1); // the logout's
        QCOMPARE(c.unreadCount(), 0);
        QVERIFY(!c.friendFeedNew());
        QCOMPARE(meBadges().value("moment", -1), 0);
        QCOMPARE(meBadges().value("moment_friend_new", -1), 0);
        for (const QString &key : S::baseKeys())
            QVERIFY(!LocalStorage::get(key).isValid());
    }

    void logoutForgetsOnlyTheUnscopedKeys()
    {
        auto &c = MomentUnreadController::instance();
        signIn();
        S::setWatermarks(12, 13);
        for (const QString &key : S::baseKeys())
            LocalStorage::save(key, 1);
        c.onLogout();
        for (const QString &key : S::baseKeys())
            QVERIFY(!LocalStorage::get(key).isValid());
        QCOMPARE(S::getSinceLikeId(), 12); // the viewer's own values stay on the device
    }
};

QTEST_GUILESS_MAIN(TestMomentUnread)
#include "tst_moment_unread.moc"
