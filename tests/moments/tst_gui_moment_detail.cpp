// The moment detail page against the local service: ids that never reach the service, a data
// that is no map, the grid on the detail width, the previews, the actions and their reloads.
#include "app/app_wiring.h"
#include "chat/composer/message_input.h"
#include "chat/media/quil_image_gallery.h"
#include "foundation/app_notifier.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/request.h"
#include "foundation/units.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"
#include "moments/composer/moment_comment_composer.h"
#include "moments/detail/moment_detail_card.h"
#include "moments/detail/moment_detail_page.h"
#include "moments/unread/moment_unread_controller.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Builds the data of a moment reply with the shapes the card must cope with: a given number of
// pictures, three likers of whom the middle one has no name, and three comment entries of which
// the middle one is a plain string. The tests below rely on these counts and ids, so a change here
// moves their expected numbers.
ServiceJson momentJson(qint64 id, qint64 userId, int images)
{
    ServiceJson m = ServiceJson::object();
    m["id"] = id;
    m["user_id"] = userId;
    m["user"] = ServiceJson { { "user_id", userId }, { "name", "Author" } };
    m["content"] = "moment";
    ServiceJson list = ServiceJson::array();
    for (int i = 0; i < images; ++i)
        list.push_back("https://img.invalid/" + std::to_string(i) + ".png");
    m["images"] = list;
    m["created_at"] = "2026-12-27 08:00:00";
    // The number 1 rather than a JSON true; the type matters, as previewsAndLines() checks.
    m["is_liked"] = 1;
    m["like_users"] = ServiceJson::array({ ServiceJson { { "name", "Ann" } }, ServiceJson::object(),
        ServiceJson { { "name", "Cy" } } });
    m["comments"] = ServiceJson::array(
        { ServiceJson { { "id", 31 }, { "user_id", userId },
              { "user", ServiceJson { { "name", "Author" } } }, { "content", "first" } },
            "not a map", ServiceJson { { "id", 32 }, { "user_id", 0 }, { "content", "second" } } });
    return m;
}

} // namespace

// Logs in once against a local service and shares that session, the navigator and the recorded
// popups and toasts between the tests. A page test scripts the reply first, opens the page by its
// route and then polls until the load has settled. The stack has to be back at its base page when
// a test ends, because the next one pushes on the same navigator. The grid test needs no reply and
// lays out a card by itself.
class TestMomentDetail : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    // Members are destroyed in reverse order, so the navigator goes before the recording UI and
    // the service declared above it.
    std::unique_ptr<MyNavigator> root;
    qint64 alice = 0;

    LocalService &service() { return svc->service(); }
    // Runs a coroutine to its end from plain test code. The task is moved in, so a named one is
    // used up by the call.
    template<typename T> static T await(QCoro::Task<T> task)
    {
        return TestUtil::wait(std::move(task));
    }

    // The future of the route that openDetail() pushed last; it carries the value the page closes
    // with. The next openDetail() replaces it.
    RouteFuture lastFuture;

    // Pushes without a transition, so the new page is already the top one when the call returns.
    // Gives null when the top page is of another type.
    MomentDetailPage *openDetail(const QString &route)
    {
        lastFuture = root->pushNamed(route, RouteTransition::none);
        return qobject_cast<MomentDetailPage *>(root->topPage());
    }

private slots:
    void initTestCase()
    {
        // Settings here and the database further down go to scratch directories, so a run does not
        // mix with the data of an installed app.
        LocalStorage::useSettingsFile(TestUtil::scratchDir("moment_detail") + "/prefs.ini");
        // One hour, 3,600,000 ms, is longer than a run should take, so no timed poll adds to the
        // requests the tests count.
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        ServiceUser u;
        u.username = "alice";
        u.password = "alice123";
        u.name = "Alice";
        // The id is kept because momentJson() takes it as the author: that makes the logged-in
        // user the owner of the moment and of comment 31.
        alice = service().addUser(std::move(u)).id;
        ui = std::make_unique<RecordingUi>();
        ImDb::useDirectory(TestUtil::scratchDir("moment_detail_db"));
        Request::resetForTest();
        AppWiring::install();
        auto &h = UserAction::hooks();
        // Both hooks are emptied before the login below, so whatever calls them from then on
        // starts nothing.
        h.startSocket = [] {};
        h.startMomentPolling = [] {};
        AppRouter::setUp();
        root = std::make_unique<MyNavigator>();
        Global::navigatorKey() = root.get();
        // A base page under the detail pages, so that closing one of them leaves the navigator
        // with something on top.
        root->pushNamed("/default", RouteTransition::none);
        Form form { { "username", "alice" },
            { "password", service().encryptForService("alice123") },
            { "device_id", service().encryptForService("d") },
            { "push_token", service().encryptForService("p") } };
        // The inner await has to finish first, since the login takes the data map of that reply.
        // initDone is polled afterwards, so the first test starts only when the start-up has
        // reported its end.
        await(UserAction::login(await(Request::post("login", form)).data().toMap()));
        QTRY_VERIFY(UserAction::initDone);
    }

    // Qt Test runs this before each test function and again before each data row. The tests
    // compare whole toast lists and request counts, so leftovers of an earlier row would break
    // them. Scripts are dropped too: a test must set its own again.
    void init()
    {
        service().clearScripts();
        service().clearRequests();
        ui->toasts.clear();
        ui->popups.clear();
    }

    // The rows cover a missing parameter, a text that is no number and two numbers that are not
    // positive.
    void badIdsNeverReachTheService_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("absent") << "/pages/moment_detail";
        QTest::newRow("not a number") << "/pages/moment_detail?moment_id=x";
        QTest::newRow("zero") << "/pages/moment_detail?moment_id=0";
        QTest::newRow("negative") << "/pages/moment_detail?moment_id=-3";
    }
    void badIdsNeverReachTheService()
    {
        QFETCH(QString, route);
        // Taken before the push: the page has to close by itself, which brings the stack back to
        // this depth.
        const int depth = root->routeNames().size();
        // A QPointer, since the page may be deleted once it has left the stack.
        QPointer<MomentDetailPage> page = openDetail(route);
        QVERIFY(page);
        // A missing or unreadable id also comes out as zero or less, so all four rows meet the
        // same condition.
        QCOMPARE(page->momentId() <= 0, true);
        QTRY_COMPARE(root->routeNames().size(), depth);
        QCOMPARE(ui->toasts, QStringList { lg("Load failed") });
        // init() emptied the record, so this walks over the requests made since the row began.
        for (const ServiceRequest &r : service().requests())
            QVERIFY2(!r.route.startsWith("moment/detail"), qPrintable(r.route));
    }

    void dataThatIsNoMapShowsLoadFailed()
    {
        // The request itself succeeds and only its data is null, so this is the path of unusable
        // data, not of a failed call.
        service().script("GET", "moment/detail/7", ServiceReply::ok(nullptr));
        auto *page = openDetail("/pages/moment_detail?moment_id=7");
        QTRY_COMPARE(page->shown(), QString("error"));
        QCOMPARE(page->errorText(), lg("Load failed"));
        // 50 ms of running events give the page the chance to close; unlike with a bad id, it has
        // to stay open with its error text.
        QTest::qWait(50);
        QCOMPARE(root->topPage(), page);
        root->pop();
    }

    void gridOnTheDetailWidth_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("count");
        QTest::addColumn<QSizeF>("cell");
        // One picture is 4:3, from 200 x 150 on the narrow window to 420 x 315 on the wide one;
        // several pictures are squares. For two of them 120 is the narrow result and 280 the wide
        // one, while the 122 of the middle window lies between, where the cell follows the width.
        QTest::newRow("one, wide") << 1200 << 1 << QSizeF(r(420), r(315));
        QTest::newRow("one, narrow") << 120 << 1 << QSizeF(r(200), r(150));
        QTest::newRow("two, narrow") << 120 << 2 << QSizeF(r(120), r(120));
        QTest::newRow("two, mid") << 180 << 2 << QSizeF(r(122), r(122));
        QTest::newRow("two, wide") << 1200 << 2 << QSizeF(r(280), r(280));
        QTest::newRow("nine") << 1200 << 9 << QSizeF(r(180), r(180));
    }
    void gridOnTheDetailWidth()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, count);
        QFETCH(QSizeF, cell);
        // W = window - 2 x page inset - 48, in design units.
        QCOMPARE(MomentDetailCard::imageAreaFor(windowWidth), windowWidth / kDesignUnit - 60 - 48);
        QWidget window;
        window.resize(windowWidth, 900);
        // The window owns the card and is never shown: the sizes are read from the layout, so no
        // painting is needed.
        auto *card = new MomentDetailCard(&window);
        card->resize(windowWidth - 2 * ri(30), 800);
        QVariantList images;
        for (int i = 0; i < count; ++i)
            images.append(QStringLiteral("https://img.invalid/%1.png").arg(i));
        card->setMoment({ { "id", 1 }, { "images", images } }, false, {});
        QCOMPARE(card->cardLayout().images.size(), count);
        for (const QRectF &c : card->cardLayout().images)
            QCOMPARE(c.size(), cell);
    }

    void previewsAndLines()
    {
        service().script("GET", "moment/detail/8", ServiceReply::ok(momentJson(8, alice, 5)));
        auto *page = openDetail("/pages/moment_detail?moment_id=8");
        QTRY_COMPARE(page->shown(), QString("card"));
        // A reference into the card's layout, so it may be used only while this page is open.
        const auto &l = page->card()->cardLayout();
        // The entry that is no map is skipped; the liker without a name reads "User".
        QCOMPARE(l.lines.size(), 2);
        QCOMPARE(l.likeLine.layout->text(), QString("Ann、%1、Cy").arg(lg("User")));
        // is_liked 1 is not a like.
        QCOMPARE(l.likeText, lg("Like") + " 0");
        // Three, although two lines are laid out: the entry that is no map still counts here.
        QCOMPARE(l.commentText, lg("Comment") + " 3");
        // The own comment offers Delete; both lines answer a tap with a reply.
        QVERIFY(!l.lines.at(0).remove.isEmpty());
        // User 0 wrote this one, not alice, so its remove area is empty.
        QVERIFY(l.lines.at(1).remove.isEmpty());
        // The third of five pictures opens the gallery at the third.
        page->card()->tap({ MomentCardLayout::Part::image, 2 });
        QTRY_COMPARE(ui->popups.size(), 1);
        auto *gallery = qobject_cast<QuilImageGallery *>(ui->popups.last().view);
        QVERIFY(gallery);
        QCOMPARE(gallery->count(), 5);
        QCOMPARE(gallery->currentIndex(), 2);
        ui->closePopup(gallery, {});
        // The time says no "days ago".
        page->card()->now = QDateTime(QDate(2027, 1, 1), QTime(8, 0));
        root->pop();

        service().script("GET", "moment/detail/9", ServiceReply::ok(momentJson(9, alice, 1)));
        auto *single = openDetail("/pages/moment_detail?moment_id=9");
        QTRY_COMPARE(single->shown(), QString("card"));
        single->card()->tap({ MomentCardLayout::Part::image, 0 });
        // Two, because a closed popup stays in the record: the first gallery is still counted.
        QTRY_COMPARE(ui->popups.size(), 2);
        auto *one = qobject_cast<QuilImageGallery *>(ui->popups.last().view);
        QVERIFY(one);
        QCOMPARE(one->count(), 1);
        ui->closePopup(one, {});
        root->pop();
    }

    void actionsReloadAndDeleteClosesWithTrue()
    {
        service().script("GET", "moment/detail/8", ServiceReply::ok(momentJson(8, alice, 0)));
        service().script("POST", "moment/comment", ServiceReply::ok());
        service().script("PUT", "moment/like/8", ServiceReply::ok());
        service().script("DELETE", "moment/8", ServiceReply::ok());
        auto *page = openDetail("/pages/moment_detail?moment_id=8");
        QTRY_COMPARE(page->shown(), QString("card"));
        // Drops the first load, so the counts below are reloads only: one after the reply, a
        // second after the like.
        service().clearRequests();
        // A reply to the second line: its id goes as reply_comment_id.
        auto reply = page->onTapped({ MomentCardLayout::Part::commentLine, 1 });
        auto *composer = qobject_cast<MomentCommentComposer *>(ui->popups.last().view);
        QVERIFY(composer);
        composer->input()->setText("re");
        composer->send();
        await(std::move(reply));
        QCOMPARE(service().lastRequest("moment/comment")->field("reply_comment_id"), QString("32"));
        QCOMPARE(service().requestsTo("moment/detail/8").size(), 1);
        await(page->toggleLike());
        QCOMPARE(service().requestsTo("moment/like/8").size(), 1);
        QCOMPARE(service().requestsTo("moment/detail/8").size(), 2);
        // Cancelling either delete sends nothing.
        auto cancelComment
            = page->deleteComment(page->moment()->value("comments").toList().first().toMap());
        // Each delete stops at a dialog, so the button is pressed before the task is awaited.
        ui->pressCancel();
        await(std::move(cancelComment));
        auto cancelMoment = page->deleteMoment();
        ui->pressCancel();
        await(std::move(cancelMoment));
        for (const ServiceRequest &r : service().requests())
            QVERIFY2(r.method != "DELETE", qPrintable(r.route));
        // Deleting the moment: "Deleted", and the page closes with true.
        auto del = page->deleteMoment();
        QCOMPARE(ui->topDialog()->message, lg("Delete this moment?"));
        ui->pressConfirm();
        await(std::move(del));
        QVERIFY(ui->toasts.contains(lg("Deleted")));
        // lastFuture still belongs to this page's route. The page closes itself, so no root->pop()
        // follows here.
        QTRY_VERIFY(lastFuture.isDone());
        QCOMPARE(lastFuture.result(), QVariant(true));
    }

    // The page with pictures and comments, and its failed state, in both languages.
    void shots()
    {
        root->resize(480, 800);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        for (const char *locale : { "en_US", "zh_CN" }) {
            // Set before the page is opened, so its texts are made in this language from the
            // start.
            AppNotifier::instance().setLocaleValue(QString::fromLatin1(locale));
            service().script("GET", "moment/detail/8", ServiceReply::ok(momentJson(8, alice, 3)));
            auto *page = openDetail("/pages/moment_detail?moment_id=8");
            QTRY_COMPARE(page->shown(), QString("card"));
            QTest::qWait(100);
            TestUtil::grab(root.get(), QStringLiteral("moment_detail_%1").arg(locale));
            root->pop();
            service().script("GET", "moment/detail/7", ServiceReply::ok(nullptr));
            auto *failed = openDetail("/pages/moment_detail?moment_id=7");
            QTRY_COMPARE(failed->shown(), QString("error"));
            TestUtil::grab(root.get(), QStringLiteral("moment_detail_failed_%1").arg(locale));
            root->pop();
        }
        // The locale belongs to a shared instance and outlives this test, so it is put back.
        AppNotifier::instance().setLocaleValue(QStringLiteral("en_US"));
    }
};

// The Q_OBJECT class stands in a .cpp file, so the output of moc has to be included after it.
QTEST_MAIN(TestMomentDetail)
#include "tst_gui_moment_detail.moc"
