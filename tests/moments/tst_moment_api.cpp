// What each moments endpoint wrapper sends: method, path and fields.
#include "foundation/api/moment_api.h"
#include "foundation/request.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/test_util.h"

#include "foundation/local_storage.h"

#include <QtTest>

// Each case calls a wrapper against the local service, waits for it to end and then reads the
// newest logged request through last(). What counts is what was sent; apart from the 401 case the
// answers are a plain ok.
class TestMomentApi : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    LocalService &service() { return svc->service(); }

    // Needs at least one logged request, so call it only after a wrapper has been awaited.
    ServiceRequest last() { return service().requests().constLast(); }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("moment_api") + "/prefs.ini");
        svc = std::make_unique<LocalServiceFixture>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        // Matches any method and path. init() clears only the requests, so this answer serves all
        // the cases.
        service().script("", "*", ServiceReply::ok());
    }

    void init() { service().clearRequests(); }

    void pathsCarryTheIdAsOneSegment()
    {
        struct Case {
            // A plain function pointer, so the lambdas cannot capture. Storing calls rather than
            // tasks matters: a QCoro task starts when it is created, and all the requests would go
            // out while the list is built.
            QCoro::Task<ResponseMap> (*call)();
            QByteArray method;
            QString path;
        };
        const QList<Case> cases {
            { [] { return MomentApi::getMomentDetail(12); }, "GET", "moment/detail/12" },
            { [] { return MomentApi::deleteMoment(-3); }, "DELETE", "moment/-3" },
            { [] { return MomentApi::deleteMomentComment(40); }, "DELETE", "moment/comment/40" },
            { [] { return MomentApi::toggleMomentLike(7); }, "PUT", "moment/like/7" },
            { [] { return MomentApi::postMomentClearInteractionBadge(); }, "POST",
                "moment/unread/clear_interaction_badge" },
        };
        for (const Case &c : cases) {
            TestUtil::wait(c.call());
            QCOMPARE(last().method, c.method);
            QCOMPARE(last().route, c.path);
        }
    }

    // Names keep the caller's order, an empty "video" is still sent, and the images text passes
    // through without being encoded again. Numbers arrive as text, so page 2 is read back as "2".
    void formsGoAsTheCallerMadeThem()
    {
        TestUtil::wait(MomentApi::publishMoment(
            { { "content", "hi" }, { "images", "[\"a\",\"b\"]" }, { "video", "" } }));
        QCOMPARE(last().route, QStringLiteral("moment/publish"));
        QCOMPARE(last().fieldNames(), (QStringList { "content", "images", "video" }));
        QCOMPARE(last().field("images"), QStringLiteral("[\"a\",\"b\"]"));
        TestUtil::wait(MomentApi::commentMoment(
            { { "moment_id", 5 }, { "reply_comment_id", 0 }, { "content", "ok" } }));
        QCOMPARE(last().fieldNames(), (QStringList { "moment_id", "reply_comment_id", "content" }));
        // A GET carries its fields in the query string, hence queryValue() instead of field().
        TestUtil::wait(
            MomentApi::getMomentList({ { "page", 2 }, { "pagesize", 10 }, { "user_id", "9" } }));
        QCOMPARE(last().queryValue("user_id"), QStringLiteral("9"));
        QCOMPARE(last().queryValue("page"), QStringLiteral("2"));
    }

    // The three numbers are the like, comment and moment cursors in that order. With false the
    // flag cursors_ready is missing altogether, which the comparison of the whole query shows;
    // with true it is sent as 1.
    void unreadQuery()
    {
        TestUtil::wait(MomentApi::getMomentUnread(false, 3, 4, 5));
        QCOMPARE(last().route, QStringLiteral("moment/unread"));
        QCOMPARE(last().query.toString(),
            QStringLiteral("since_like_id=3&since_comment_id=4&since_moment_id=5"));
        TestUtil::wait(MomentApi::getMomentUnread(true, 0, 0, 0));
        QCOMPARE(last().queryValue("cursors_ready"), QStringLiteral("1"));
    }

    // A limit of 20 is sent as it is and 80 is cut to 50, while 0 and -4 leave the parameter out.
    // Whole query strings are compared, so the order counts too: sheet_read comes before limit.
    void unreadListLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("sheetRead");
        QTest::addColumn<QString>("query");
        const QString base = "since_like_id=0&since_comment_id=0&cursors_ready=1&recent=1";
        QTest::newRow("20") << 20 << false << base + "&limit=20";
        QTest::newRow("80 capped") << 80 << true << base + "&sheet_read=1&limit=50";
        QTest::newRow("0") << 0 << false << base;
        QTest::newRow("negative") << -4 << true << base + "&sheet_read=1";
    }
    void unreadListLimit()
    {
        QFETCH(int, limit);
        QFETCH(bool, sheetRead);
        TestUtil::wait(MomentApi::getMomentUnreadList(sheetRead, limit));
        QCOMPARE(last().route, QStringLiteral("moment/unread/list"));
        // Compares with the "query" column of the current data row.
        QTEST(last().query.toString(), "query");
    }

    // The caller gets the unauthorized result back, while the hook that ends the session is not
    // run: ends stays 0.
    void syncIsSilentAndPasses401()
    {
        service().script("POST", "moment/unread/sync", ServiceReply::notLoggedIn(), 1);
        LocalStorage::save("token", "t-1");
        int ends = 0;
        // The hook counts into a local variable by reference, so it has to be removed before this
        // function returns. The co_return makes the lambda a coroutine, as the hook's return type
        // requires.
        Request::hooks().sessionEndedBy401 = [&]() -> QCoro::Task<> {
            ++ends;
            co_return;
        };
        const ResponseMap res = TestUtil::wait(MomentApi::postMomentUnreadSync(1, 2, 3));
        QVERIFY(res.isUnauthorized());
        QCOMPARE(ends, 0);
        // The third cursor is named since_friend_moment_id here, while the unread query calls its
        // own since_moment_id.
        QCOMPARE(last().fieldNames(),
            (QStringList { "since_like_id", "since_comment_id", "since_friend_moment_id" }));
        QCOMPARE(last().field("since_friend_moment_id"), QStringLiteral("3"));
        Request::hooks().sessionEndedBy401 = {};
        LocalStorage::remove("token");
    }
};

// No widgets are involved, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestMomentApi)
#include "tst_moment_api.moc"
