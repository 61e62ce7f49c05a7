// The feed page and the interactions sheet against the local service, with answers scripted
// where a case needs them: paging, auto-fill, the tail load, pull to refresh, the banner, seen
// marking, the status style and the card's actions.
#include "app/app_wiring.h"
#include "chat/composer/message_input.h"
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
#include "moments/feed/moment_feed_view.h"
#include "moments/feed/moment_interactions_list_sheet.h"
#include "moments/feed/moment_top_bar.h"
#include "moments/feed/moments_page.h"
#include "moments/unread/moment_unread_controller.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {

ServiceJson momentJson(qint64 id, qint64 userId, int images = 0)
{
    ServiceJson m = ServiceJson::object();
    m["id"] = id;
    m["user_id"] = userId;
    m["user"] = ServiceJson { { "user_id", userId }, { "name", "Author" } };
    m["content"] = "moment " + std::to_string(id);
    ServiceJson list = ServiceJson::array();
    for (int i = 0; i < images; ++i)
        list.push_back("https://img.invalid/" + std::to_string(id) + ".png");
    m["images"] = list;
    m["created_at"] = "2026-12-27 08:00:00";
    m["like_count"] = 0;
    m["comments"] = ServiceJson::array();
    return m;
}

// Ids count down from firstId, so page(50, 2, 1) carries moments 50 and 49. A count of 0 gives a
// successful reply with no items. lastPage is raw JSON, which lets a case send it as a number or
// as text such as "2" or "x".
ServiceReply page(
    qint64 firstId, int count, const ServiceJson &lastPage, qint64 userId = 900, int images = 1)
{
    ServiceJson items = ServiceJson::array();
    for (int i = 0; i < count; ++i)
        items.push_back(momentJson(firstId - i, userId, images));
    ServiceJson body = ServiceJson::object();
    body["status"] = "success";
    body["code"] = 200;
    body["data"] = items;
    body["meta"] = ServiceJson { { "last_page", lastPage } };
    return ServiceReply::json(200, body);
}

} // namespace

// The cases share one local service, one recording UI and one session, signed in as alice by
// initTestCase(). A case scripts its answers first, then calls open() and checks the page against
// the requests the service has logged. A script stays in force for later requests unless it is
// given a count, so one scripted page can answer several loads.
class TestMomentsPage : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    // Members are destroyed in reverse order of declaration: the navigator goes first, then the
    // UI, and the service last.
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<MyNavigator> root;
    qint64 alice = 0;
    qint64 bob = 0;
    int scratch = 0;

    // Valid only once initTestCase() has created the fixture.
    LocalService &service() { return svc->service(); }

    // Blocks until the task ends. QCoro tasks start when they are created, so a case that must act
    // halfway, by pressing a button or reading a label, keeps the task in a variable and hands it
    // over here afterwards.
    template<typename T> static T await(QCoro::Task<T> task)
    {
        return TestUtil::wait(std::move(task));
    }

    // Relies on the password rule of initTestCase(): the user name followed by "123".
    void signIn(const QString &username)
    {
        Form form { { "username", username },
            { "password", service().encryptForService(username + "123") },
            { "device_id", service().encryptForService("device-1") },
            { "push_token", service().encryptForService("push-1") } };
        const QVariantMap data = await(Request::post("login", form)).data().toMap();
        QVERIFY(!data.isEmpty());
        await(UserAction::login(data));
        // The flag is polled with the event loop running, so set-up work that login leaves behind
        // can finish before the first case.
        QTRY_VERIFY(UserAction::initDone);
    }

    // A snapshot of what was logged since the last clearRequests(); the counts and indexes in the
    // cases start from there.
    QList<ServiceRequest> listRequests() { return service().requestsTo("moment/list"); }

    // A page on the window, its first load finished.
    std::unique_ptr<MomentsPage> open(std::optional<QString> userId = std::nullopt)
    {
        // Without a user id the page shows the signed-in user's feed. Failures come back as
        // nullptr because QVERIFY can only be used in a function that returns void; callers check
        // the pointer themselves.
        auto p = std::make_unique<MomentsPage>(userId);
        p->resize(480, 800);
        p->show();
        if (!QTest::qWaitForWindowExposed(p.get()))
            return nullptr;
        // Both halves are needed: a page whose load has not begun is not loading either, so a
        // logged list request must prove that it started. Any list request since the last clear
        // counts.
        if (!QTest::qWaitFor([&] { return !p->isLoading() && !listRequests().isEmpty(); }, 5000))
            return nullptr;
        return p;
    }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("moments_page") + "/prefs.ini");
        // One hour, 3,600,000 ms, so a poll does not fall into the run and add requests to the
        // log.
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        // Gives "alice" the password "alice123" and the name "Alice", and likewise for bob.
        // signIn() depends on the password, and the header check of the user feed on the name
        // "Bob".
        for (const char *name : { "alice", "bob" }) {
            ServiceUser u;
            u.username = QString::fromLatin1(name);
            u.password = u.username + "123";
            u.name = u.username.at(0).toUpper() + u.username.mid(1);
            service().addUser(std::move(u));
        }
        // The ids are read back from the store after the users are added; until then both fields
        // are 0.
        alice = service().store().userByLogin("alice")->id;
        bob = service().store().userByLogin("bob")->id;
        service().store().makeFriends(alice, bob);
        ui = std::make_unique<RecordingUi>();
        ImDb::useDirectory(TestUtil::scratchDir("moments_page_db"));
        Request::resetForTest();
        AppWiring::install();
        auto &h = UserAction::hooks();
        // Replaced before signIn(), so that by the time of the login both hooks are functions that
        // do nothing.
        h.startSocket = [] {};
        h.startMomentPolling = [] {};
        AppRouter::setUp();
        root = std::make_unique<MyNavigator>();
        // The global keeps a plain pointer. Ownership stays with root, which therefore has to live
        // through all the cases.
        Global::navigatorKey() = root.get();
        signIn("alice");
        MomentsPage::scrollEndMs = 20;
    }

    // Runs before each case and each data row. The session, the stored users and the static
    // timings are not reset, so a case that changes a timing has to put it back.
    void init()
    {
        service().clearScripts();
        service().clearRequests();
        ui->toasts.clear();
    }

    // "null" is a variant that holds a null pointer and "absent" an invalid variant. They are
    // different inputs, and both have to end as 0, like text that is not a number.
    void lastPage_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("lastPage");
        QTest::newRow("int") << QVariant(3) << 3;
        QTest::newRow("text") << QVariant("3") << 3;
        QTest::newRow("null") << QVariant::fromValue(nullptr) << 0;
        QTest::newRow("absent") << QVariant() << 0;
        QTest::newRow("unparsable") << QVariant("three") << 0;
    }
    void lastPage()
    {
        QFETCH(QVariant, value);
        QFETCH(int, lastPage);
        QCOMPARE(MomentsPage::parseLastPage(value), lastPage);
    }

    // Opening the feed with alice's own id counts as the own feed, and the request then leaves
    // user_id out altogether. With bob's id the same parameter is sent.
    void ownFeedSendsNoUserIdAndUserFeedDoes()
    {
        service().script("GET", "moment/list", page(50, 2, 1));
        auto own = open(QString::number(alice));
        QVERIFY(own);
        QVERIFY(own->isOwnFeed());
        QVERIFY(!listRequests().last().hasField("user_id")
            && listRequests().last().param("user_id").isEmpty());
        QCOMPARE(listRequests().last().param("pagesize"), QString("10"));
        // Forget the first page's requests, so that last() below can only be one made for bob's
        // feed.
        service().clearRequests();
        auto other = open(QString::number(bob));
        QVERIFY(other);
        QVERIFY(!other->isOwnFeed());
        QCOMPARE(listRequests().last().param("user_id"), QString::number(bob));
        // No Publish and no banner in another user's feed; the header asks for the user.
        QTRY_VERIFY(!service().requestsTo(QStringLiteral("friend/info/%1").arg(bob)).isEmpty());
        QCOMPARE(other->headerUser().value("name").toString(), QString("Bob"));
    }

    // "2" is read as 2, so after page 1 the footer still promises more. "x" is read as 0, which
    // leaves no page to ask for and ends the list.
    void textLastPageAndFooter()
    {
        service().script("GET", "moment/list", page(50, 10, "2"));
        auto p = open();
        QVERIFY(p);
        QCOMPARE(p->lastPage(), 2);
        QCOMPARE(p->view()->fixed().footer, MomentFeedView::FooterState::more);
        service().script("GET", "moment/list", page(40, 3, "x"));
        auto q = open();
        QVERIFY(q);
        QCOMPARE(q->lastPage(), 0);
        QCOMPARE(q->view()->fixed().footer, MomentFeedView::FooterState::noMore);
    }

    // The single script answers all three requests with last_page 3 and the same moment 80, so the
    // page counter runs 1, 2, 3 and stops there.
    void shortPagesFillThemselves()
    {
        // One moment a page: the list cannot scroll, so pages follow until the last one.
        service().script("GET", "moment/list", page(80, 1, 3, 900, 0));
        auto p = open();
        QVERIFY(p);
        QTRY_COMPARE(p->page(), 3);
        // The counter can reach 3 while work is still going on; once both flags are down, a count
        // of three requests means no fourth page was asked for.
        QTRY_VERIFY(!p->isLoading() && !p->isLoadingMore());
        QCOMPARE(listRequests().size(), 3);
        QCOMPARE(listRequests().at(2).param("page"), QString("3"));
        // Moment 80 came three times and is kept three times: the feed does not merge equal ids
        // from different pages.
        QCOMPARE(p->view()->feedModel()->items().size(), 3);
    }

    // The page number moves on only after a successful load. Page 1 brings 10 moments, the failed
    // page 2 leaves the counter at 1 and the list at 10, and the repeat asks for page 2 again and
    // ends with 20.
    void failedTailLoadAsksForTheSamePageAgain()
    {
        service().script("GET", "moment/list", page(100, 10, 5));
        auto p = open();
        QVERIFY(p);
        QCOMPARE(p->page(), 1);
        // The last argument limits the error to one request. After it the ten-moment page scripted
        // above answers again, which is what lets the repeat succeed.
        service().script("GET", "moment/list", ServiceReply::error(500, "down"), 1);
        // Reaching the bottom is what starts the tail load. The ten moments with an image each
        // overfill the window, so the page has not loaded further by itself.
        p->view()->verticalScrollBar()->setValue(p->view()->verticalScrollBar()->maximum());
        QTRY_VERIFY(listRequests().size() == 2 && !p->isLoadingMore());
        QCOMPARE(listRequests().at(1).param("page"), QString("2"));
        QCOMPARE(p->page(), 1);
        QVERIFY(ui->toasts.contains(lg("Load failed")));
        QCOMPARE(p->view()->feedModel()->items().size(), 10);
        await(p->tryLoadMoreTail(false));
        QCOMPARE(listRequests().size(), 3);
        QCOMPARE(listRequests().at(2).param("page"), QString("2"));
        QCOMPARE(p->page(), 2);
        QCOMPARE(p->view()->feedModel()->items().size(), 20);
    }

    // Unlike a failed tail load, a failed load(true) does not keep the old moments: the four are
    // dropped, the empty state shows and the task gives false.
    void failedRefreshEmptiesTheList()
    {
        service().script("GET", "moment/list", page(100, 4, 1));
        auto p = open();
        QVERIFY(p);
        service().script("GET", "moment/list", ServiceReply::error(500, "down"));
        QVERIFY(!await(p->load(true)));
        QVERIFY(p->view()->feedModel()->items().isEmpty());
        QVERIFY(p->view()->fixed().showEmpty);
        QVERIFY(ui->toasts.contains(lg("Load failed")));
        // A load while one runs gives false at once.
        service().script("GET", "moment/list", page(100, 4, 1).after(300));
        // The answer is held back for 300 ms and the task is not awaited yet, so the second call
        // meets a load in progress. The first still ends with true.
        auto first = p->load(true);
        QVERIFY(!await(p->load(true)));
        QVERIFY(await(std::move(first)));
    }

    void pullToRefreshTimesOut()
    {
        service().script("GET", "moment/list", page(100, 2, 1));
        auto p = open();
        QVERIFY(p);
        // The label belongs to the page, so this pointer is good only as long as p lives.
        auto *label = p->findChild<QLabel *>("momentsRefreshState");
        await(p->pullToRefresh());
        QCOMPARE(label->text(), lg("Refresh completed"));
        // The timeout of 150 ms runs out well before the answer, which is held for 600 ms. The
        // label therefore turns to failed while the load is still waiting.
        MomentsPage::pullTimeoutMs = 150;
        service().script("GET", "moment/list", page(100, 2, 1).after(600));
        // Kept rather than awaited, because the label has to be read before the task ends.
        auto refresh = p->pullToRefresh();
        QTRY_COMPARE(label->text(), lg("Refresh failed"));
        // The load itself goes on and fills the list.
        await(std::move(refresh));
        // The late success must not replace the failure text that is already shown.
        QCOMPARE(label->text(), lg("Refresh failed"));
        QCOMPARE(p->view()->feedModel()->items().size(), 2);
        // The timeout is static and init() does not restore it, so the later cases depend on this
        // line.
        MomentsPage::pullTimeoutMs = 12000;
    }

    // With an unread count of 5 and no rows the banner shows 5; with two rows it shows 2, the
    // number of rows. If the unread request fails, it shows 0 even though two rows are on offer.
    void bannerCount_data()
    {
        QTest::addColumn<bool>("unreadOk");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("banner");
        QTest::newRow("count alone") << true << 0 << 5;
        QTest::newRow("rows win") << true << 2 << 2;
        QTest::newRow("unread fails") << false << 2 << 0;
    }
    void bannerCount()
    {
        QFETCH(bool, unreadOk);
        QFETCH(int, rows);
        QFETCH(int, banner);
        service().script("GET", "moment/list", page(100, 2, 1));
        if (unreadOk)
            service().script(
                "GET", "moment/unread", ServiceReply::ok(ServiceJson { { "count", 5 } }));
        else
            service().script("GET", "moment/unread", ServiceReply::error(500, "down"));
        ServiceJson list = ServiceJson::array();
        // ref_id starts at 1 and differs from row to row, so the rows are distinct interactions on
        // the same moment.
        for (int i = 0; i < rows; ++i)
            list.push_back(
                ServiceJson { { "kind", "like" }, { "ref_id", i + 1 }, { "moment_id", 100 } });
        service().script(
            "GET", "moment/unread/list", ServiceReply::ok(ServiceJson { { "list", list } }));
        auto p = open();
        QVERIFY(p);
        // open() waits for the moment list only; the banner has its own requests and may settle
        // later.
        QTRY_COMPARE(p->bannerCount(), banner);
        // The banner row stays in the model at a count of 0 and is hidden by having no height.
        QCOMPARE(p->view()->rowHeight(p->view()->feedModel()->index(MomentFeedModel::banner)) > 0,
            banner > 0);
    }

    void sheetErrorRepeatsAndDebounce()
    {
        // The HTTP status is 200, so the failure has to be recognised from the "status" field in
        // the body. Its "msg" becomes the second line of the text.
        service().script("GET", "moment/unread/list",
            ServiceReply::json(200, ServiceJson { { "status", "error" }, { "msg", "busy" } }));
        // The sheet starts its first fetch when it is constructed; it does not have to be shown.
        MomentInteractionsListSheet sheet([](qint64) {});
        QTRY_VERIFY(!sheet.isLoading());
        QCOMPARE(sheet.stateText(), lg("Load failed") + "\nbusy");
        // The sheet has not been shown yet, so isVisible() would be false for each child.
        // isVisibleTo() tells whether the button would appear along with the sheet.
        QVERIFY(sheet.findChild<QWidget *>("momentSheetRefresh")->isVisibleTo(&sheet));

        ServiceJson rows = ServiceJson::array();
        // Thirty distinct rows, ref_id 0 to 29, with likes at even and comments at odd numbers,
        // all on moment 7.
        for (int i = 0; i < 30; ++i)
            rows.push_back(ServiceJson { { "kind", i % 2 ? "comment" : "like" }, { "ref_id", i },
                { "moment_id", 7 }, { "content", "c" } });
        service().script("GET", "moment/unread/list",
            ServiceReply::ok(ServiceJson { { "list", rows }, { "has_more", true } }));
        service().clearRequests();
        await(sheet.fetch(true));
        QCOMPARE(sheet.rows().size(), 30);
        QVERIFY(sheet.hasMore());
        // The same rows again add nothing; the tail follows the new has_more.
        service().script("GET", "moment/unread/list",
            ServiceReply::ok(ServiceJson { { "list", rows }, { "has_more", false } }));
        sheet.resize(400, 500);
        // The scroll bar gets its range from the layout, so the sheet needs a size and has to be
        // on screen before the tail can be reached.
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QScrollBar *bar = sheet.list()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        service().clearRequests();
        // Each step sets a different value, since a scroll bar reports nothing when its value
        // stays the same. The four moves near the bottom have to end in a single request.
        for (int i = 0; i < 4; ++i) {
            bar->setValue(bar->maximum() - i);
            QTest::qWait(30);
        }
        QTRY_COMPARE(service().requestsTo("moment/unread/list").size(), 1);
        QTRY_VERIFY(!sheet.isLoadingMore());
        // A second request could still be waiting for its debounce, so one more full interval
        // passes before the count is taken again.
        QTest::qWait(MomentInteractionsListSheet::loadMoreDebounceMs + 50);
        QCOMPARE(service().requestsTo("moment/unread/list").size(), 1);
        QCOMPARE(sheet.rows().size(), 30);
        QCOMPARE(sheet.tailText(), lg("No more data"));
        // The log was cleared before the scrolling, so this is the tail request. It asks for 20
        // rows although the scripted answer holds 30.
        const ServiceRequest r = service().requestsTo("moment/unread/list").first();
        QCOMPARE(r.param("sheet_read"), QString("1"));
        QCOMPARE(r.param("limit"), QString("20"));
        // A row opens its moment; the sheet stays.
        qint64 opened = -1;
        MomentInteractionsListSheet other([&](qint64 id) { opened = id; });
        QTRY_COMPARE(other.rows().size(), 30);
        other.openRow(3);
        QCOMPARE(opened, 7);
    }

    // The threshold lies above 0.11 and no higher than 0.12: moment 101 is ignored at the first
    // share and handed at the second. Ids that are negative or not numeric are dropped even when
    // the card is fully visible.
    void seenMarkingHandsEachMomentOnce()
    {
        // No cards on screen: only the reports below reach the page.
        service().script("GET", "moment/list", page(100, 0, 1));
        auto p = open();
        QVERIFY(p);
        const QVariantMap m { { "id", 100 }, { "user_id", QString::number(bob) } };
        p->onCardVisible(m, 0.5);
        p->onCardVisible(m, 1.0);
        p->onCardVisible({ { "id", 101 } }, 0.11);
        p->onCardVisible({ { "id", "x" } }, 1.0);
        p->onCardVisible({ { "id", -4 } }, 1.0);
        // Handing over is delayed by a debounce, so the list is polled. Moment 100 was reported
        // twice and appears once.
        QTRY_COMPARE(p->handedSeen(), (QList<qint64> { 100 }));
        // Again after a refresh: still handed once per visit.
        await(p->load(true));
        p->onCardVisible(m, 1.0);
        p->onCardVisible({ { "id", 101 } }, 0.12);
        QTRY_COMPARE(p->handedSeen(), (QList<qint64> { 100, 101 }));
        // A user feed hands nothing.
        auto other = open(QString::number(bob));
        other->onCardVisible({ { "id", 55 } }, 1.0);
        // That nothing happens can only be told after the debounce interval has passed.
        QTest::qWait(MomentsPage::seenDebounceMs + 50);
        QVERIFY(other->handedSeen().isEmpty());
    }

    // With t = (offset - 96) / 124 the offsets give about 0.03, 0.44, 0.5, 0.60, 0.84, 0.44 and
    // 0.11. The middle is crossed once on the way up and once on the way down, so exactly two
    // style changes are added, whatever the number of scroll steps.
    void statusStyleFlipsOnceEachWay()
    {
        service().script("GET", "moment/list", page(100, 10, 1));
        auto p = open();
        QVERIFY(p);
        QTRY_VERIFY(p->statusStyleSets() >= 1);
        // Setting up the page already sets the style at least once, so the case counts from here
        // instead of from zero.
        const int sets = p->statusStyleSets();
        QSignalSpy progress(&p->progress(), &NotifierBase::changed);
        // Offsets in design units: 96 + 0.5 × 124 = 158 is t = 0.5.
        for (qreal offset : { 100.0, 150.0, 158.0, 170.0, 200.0, 150.0, 110.0 })
            p->onScrolled(qRound(r(offset)));
        QCOMPARE(p->statusStyleSets(), sets + 2);
        QVERIFY(!p->darkStatusIcons());
        QVERIFY(progress.size() >= 4);
    }

    // The moment and the comment both carry alice's id, so she is deleting her own entries and
    // only the cancelled dialog holds the request back.
    void cancelledDeletesSendNothing()
    {
        service().script("GET", "moment/list", page(100, 1, 1, alice));
        auto p = open();
        QVERIFY(p);
        const QVariantMap m = p->view()->feedModel()->items().first().toMap();
        // The task runs up to its dialog and waits there. The button has to be pressed before the
        // await, which would otherwise have nothing to end it.
        auto del = p->deleteMoment(m);
        QCOMPARE(ui->topDialog()->message, lg("Delete this moment?"));
        ui->pressCancel();
        await(std::move(del));
        auto delComment
            = p->deleteComment(m, { { "id", 5 }, { "user_id", QString::number(alice) } });
        QCOMPARE(ui->topDialog()->options.title, lg("Delete comment"));
        ui->pressCancel();
        await(std::move(delComment));
        // Looks through the whole log by method, so a delete sent to an unexpected path is caught
        // too.
        for (const ServiceRequest &r : service().requests())
            QVERIFY2(r.method != "DELETE", qPrintable(r.route));
        QCOMPARE(p->view()->feedModel()->items().size(), 1);
    }

    // Without a target the comment goes out with reply_comment_id "0"; with target 31 it goes out
    // with "31". The text "  hello " arrives as "hello", with the blanks at both ends removed.
    void commentAndReplyPostTheirTarget()
    {
        service().script("GET", "moment/list", page(100, 1, 1, bob));
        service().script("POST", "moment/comment", ServiceReply::ok());
        auto p = open();
        QVERIFY(p);
        const QVariantMap m = p->view()->feedModel()->items().first().toMap();
        struct Case {
            std::optional<QVariantMap> target;
            QString reply;
            QString hint;
        };
        const QList<Case> cases { { std::nullopt, "0", lg("Enter comment") },
            { QVariantMap { { "id", 31 } }, "31", lg("Enter reply") } };
        for (const Case &c : cases) {
            // The composer is open once the call returns, as the last popup recorded; the task
            // ends only after it has sent or been closed.
            auto task = p->comment(m, c.target);
            auto *composer = qobject_cast<MomentCommentComposer *>(ui->popups.last().view);
            QVERIFY(composer);
            composer->input()->setText("  hello ");
            composer->send();
            await(std::move(task));
            const auto sent = service().lastRequest("moment/comment");
            QVERIFY(sent);
            QCOMPARE(sent->field("moment_id"), QString("100"));
            QCOMPARE(sent->field("reply_comment_id"), c.reply);
            QCOMPARE(sent->field("content"), QString("hello"));
            // Followed by the fetch of that one moment.
            QVERIFY(service().lastRequest("moment/detail/100"));
            // Without this, lastRequest() could find the previous round's comment, and the check
            // on the dismissed composer below would find one as well.
            service().clearRequests();
        }
        // A dismissed composer sends nothing.
        auto task = p->comment(m, std::nullopt);
        ui->closePopup(ui->popups.last().view, {});
        await(std::move(task));
        QVERIFY(!service().lastRequest("moment/comment"));
    }

    // The own feed at the top with its banner, scrolled under the opaque bar, and the sheet,
    // in both languages.
    void shots()
    {
        ServiceJson rows = ServiceJson::array();
        rows.push_back(ServiceJson { { "kind", "like" }, { "ref_id", 1 }, { "moment_id", 100 },
            { "actor_name", "Bob" }, { "created_at", "2026-12-27 08:00:00" } });
        // This row has an empty actor name, so the pictures also show how an entry without a name
        // is drawn.
        rows.push_back(ServiceJson { { "kind", "comment" }, { "ref_id", 2 }, { "moment_id", 100 },
            { "actor_name", "" }, { "content", "Nice!" },
            { "created_at", "2026-12-20 08:00:00" } });
        for (const char *locale : { "en_US", "zh_CN" }) {
            // Set before the page and the sheet are built, so both are created in this language.
            AppNotifier::instance().setLocaleValue(QString::fromLatin1(locale));
            service().script("GET", "moment/list", page(100, 6, 1, bob, 2));
            service().script("GET", "moment/unread/list",
                ServiceReply::ok(ServiceJson { { "list", rows }, { "has_more", false } }));
            auto p = open();
            QVERIFY(p);
            // The banner fills after the list does; grabbing earlier could give a picture without
            // it.
            QTRY_VERIFY(p->bannerCount() > 0);
            QTest::qWait(100);
            TestUtil::grab(p.get(), QStringLiteral("moments_feed_top_%1").arg(locale));
            // The bar's fade ends at 96 + 124 = 220 design units, so 600 lies well beyond it.
            p->view()->verticalScrollBar()->setValue(ri(600));
            QTest::qWait(100);
            TestUtil::grab(p.get(), QStringLiteral("moments_feed_scrolled_%1").arg(locale));
            MomentInteractionsListSheet sheet([](qint64) {});
            sheet.resize(400, 500);
            sheet.show();
            QTRY_COMPARE(sheet.rows().size(), 2);
            QTest::qWait(50);
            TestUtil::grab(&sheet, QStringLiteral("moments_sheet_%1").arg(locale));
        }
        // The notifier is a shared instance, so the language would otherwise stay Chinese after
        // this case.
        AppNotifier::instance().setLocaleValue(QStringLiteral("en_US"));
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestMomentsPage)
#include "tst_gui_moments_page.moc"
