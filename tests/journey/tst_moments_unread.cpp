// Bob comments on Alice's moment from his own client; Alice's feed shows the banner for what is
// new, she reads the interactions sheet, and the banner comes back only for what came after.
#include "support/journey.h"
#include "support/journey_chat_steps.h"

#include "foundation/api/moment_api.h"
#include "moments/feed/moment_feed_model.h"
#include "moments/feed/moment_feed_view.h"
#include "moments/feed/moment_interactions_list_sheet.h"
#include "moments/feed/moments_page.h"
#include "support/coro_wait.h"

#include <QScrollArea>
#include <QtTest>

namespace {

// The own feed, opened from the Me page's moments entry, once its first page is in.
MomentsPage *openOwnFeed()
{
    JourneyChat::tapNamed(QStringLiteral("clearPages"));
    JourneyChat::tapNamed(QStringLiteral("meButton"));
    JourneyChat::tapNamed(QStringLiteral("myMoments"));
    MomentsPage *feed = nullptr;
    Journey::waitFor([&] {
        feed = Journey::shownOne<MomentsPage>();
        return feed && feed->isOwnFeed() && !feed->isLoading()
            && feed->view()->feedModel()->rowCount() > 3;
    });
    return feed && !feed->isLoading() ? feed : nullptr;
}

// Bob's side: a comment on a moment, from his client.
const bool commands = [] {
    JourneyCommands::add(QStringLiteral("comment"), [](JourneyClient &, const QJsonObject &a) {
        const ResponseMap answer = TestUtil::wait(
            MomentApi::commentMoment({ { "moment_id", a.value("moment_id").toString() },
                { "reply_comment_id", 0 }, { "content", a.value("content").toString() } }));
        return QJsonValue(answer.isSuccess());
    });
    return true;
}();

} // namespace

class TestMomentsUnread : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;
    std::unique_ptr<JourneyPeer> bob;
    qint64 aliceId = 0;
    QString flowers;

private slots:
    void initTestCase()
    {
        svc = std::make_unique<JourneyService>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        aliceId = svc->user("alice")->id;
        for (const auto &m : svc->service().store().moments())
            if (m->userId == aliceId && m->content.startsWith("Wild flowers"))
                flowers = QString::number(m->id);
        QVERIFY(!flowers.isEmpty());

        bob = std::make_unique<JourneyPeer>("bob");
        QVERIFY2(bob->start(), qPrintable(bob->lastError()));
        QVERIFY2(bob->signIn("bob", "bob123"), qPrintable(bob->lastError()));
        QVERIFY(JourneyClient::instance().signIn("alice", "alice123"));
        // Alice has seen her feed once: what was there before counts as read.
        QVERIFY(openOwnFeed());
        QTRY_VERIFY_WITH_TIMEOUT(
            svc->service().store().momentReadState(aliceId).bootstrapped, 20000);
    }

    void cleanupTestCase() { bob.reset(); }

    void theBannerClearsOnceTheSheetWasRead()
    {
        JourneyClient &alice = JourneyClient::instance();
        QVERIFY2(bob->call("comment", { { "moment_id", flowers }, { "content", "Lovely colours" } })
                     .toBool(),
            qPrintable(bob->lastError()));
        MomentsPage *feed = openOwnFeed();
        QVERIFY(feed);
        QTRY_VERIFY_WITH_TIMEOUT(feed->bannerCount() > 0, 20000);
        QCOMPARE(feed->bannerCount(), 1); // Bob's comment, not the days-old likes
        QVERIFY(!alice.grab("journey_moments_banner").isEmpty());

        MomentFeedView *view = feed->view();
        const QModelIndex banner = view->feedModel()->index(MomentFeedModel::banner);
        view->scrollTo(banner);
        Journey::tapAt(view->viewport(), view->visualRect(banner).center());
        MomentInteractionsListSheet *sheet = nullptr;
        QVERIFY(Journey::waitFor([&] {
            sheet = Journey::shownOne<MomentInteractionsListSheet>();
            return sheet && !sheet->isLoading() && !sheet->rows().isEmpty();
        }));
        QCOMPARE(sheet->rows().size(), 1);
        // The picture once the list took the sheet's body.
        QTRY_VERIFY(sheet->list()->height() > sheet->height() / 2);
        QVERIFY(!alice.grab("journey_moments_sheet").isEmpty());
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!Journey::shownOne<MomentInteractionsListSheet>(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(feed->bannerCount(), 0, 20000);

        // Only what came after the reading shows when she comes back to the feed.
        QVERIFY2(bob->call("comment", { { "moment_id", flowers }, { "content", "And the path!" } })
                     .toBool(),
            qPrintable(bob->lastError()));
        feed = openOwnFeed();
        QVERIFY(feed);
        QTRY_VERIFY_WITH_TIMEOUT(feed->bannerCount() > 0, 20000);
        QCOMPARE(feed->bannerCount(), 1);
        QVERIFY(!alice.grab("journey_moments_banner_again").isEmpty());
        JourneyChat::tapNamed(QStringLiteral("clearPages"));
    }
};

JOURNEY_MAIN(TestMomentsUnread)
#include "tst_moments_unread.moc"
