// The moments feed and the detail page end to end with the demo users alice and bob, one after
// the other through the local service: what one does on a card shows on the other's side.
#include "app/app_wiring.h"
#include "chat/composer/message_input.h"
#include "chat/files/file_dialogs.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"
#include "moments/composer/moment_comment_composer.h"
#include "moments/detail/moment_detail_page.h"
#include "moments/feed/moment_feed_view.h"
#include "moments/feed/moment_interactions_list_sheet.h"
#include "moments/feed/moments_page.h"
#include "moments/unread/moment_unread_controller.h"
#include "moments/unread/moment_unread_storage.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QImage>
#include <QtTest>

namespace {

// Answers the file dialogs without showing any: whatever openFiles is asked, it returns the one
// path set beforehand, and saveFile answers as if nothing was chosen.
class PickedFile : public FileDialogs {
public:
    QString path;
    QStringList openFiles(const QString &, bool) override { return { path }; }
    std::optional<QString> saveFile(const QString &) override { return std::nullopt; }
};

} // namespace

// One service, one UI recorder and one navigator serve all the test functions, so moments added by
// one are still in the store when the next runs. Each function therefore works with the ids it got
// from addMoment, and switches users by signIn and signOut instead of running two clients. Actions
// that wait for the user follow one pattern: start the task, answer the popup through ui, then
// await the task.
class TestMomentsFeed : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<MyNavigator> root;
    qint64 alice = 0;
    qint64 bob = 0;
    // Counts the sign-ins, to give each its own database directory.
    int db = 0;

    LocalService &service() { return svc->service(); }
    // Blocks the test until the task ends and hands back its result. The task is moved in, so a
    // stored one must be passed with std::move and not used again.
    template<typename T> static T await(QCoro::Task<T> task)
    {
        return TestUtil::wait(std::move(task));
    }

    // Goes through the real login request, then hands its answer to UserAction::login. The
    // password is the name plus "123", the rule initTestCase uses for its accounts: "alice" signs
    // in with "alice123".
    void signIn(const QString &username)
    {
        // Comes before the login so that the session starts on a directory of its own: the first
        // sign-in gets moments_feed_db_1, the next moments_feed_db_2, even when the same user
        // returns.
        ImDb::useDirectory(TestUtil::scratchDir(QStringLiteral("moments_feed_db_%1").arg(++db)));
        Form form { { "username", username },
            { "password", service().encryptForService(username + "123") },
            { "device_id", service().encryptForService("device-" + username) },
            { "push_token", service().encryptForService("push-1") } };
        const QVariantMap data = await(Request::post("login", form)).data().toMap();
        QVERIFY(!data.isEmpty());
        await(UserAction::login(data));
        // The set-up can outlast the awaited login, so the flag is polled before a page is opened.
        QTRY_VERIFY(UserAction::initDone);
        // Pages open on the one navigator of the test, not in the home page's right pane.
        Global::innerNavigatorKey() = root.get();
    }

    void signOut()
    {
        // Takes the pages of this user off while the session still exists; the bottom page pushed
        // in initTestCase stays for the next user.
        while (root->canPop())
            root->pop();
        await(UserAction::clearLoginInfo());
        Request::resetForTest();
    }

    static int meBadge(const char *key)
    {
        return AppRouter::getTabPageByName("my")->badges.value(QLatin1String(key));
    }

    // Opens the route on the test's navigator and returns its page once it has loaded. The result
    // is null when the top page is no MomentsPage or still loads after 5 seconds, so callers check
    // it before use.
    MomentsPage *openFeed(const QString &route = QStringLiteral("/pages/moments"))
    {
        // Without a transition the new page can be read as the top page on the next line.
        root->pushNamed(route, RouteTransition::none);
        auto *page = qobject_cast<MomentsPage *>(root->topPage());
        if (!page || !QTest::qWaitFor([&] { return !page->isLoading(); }, 5000))
            return nullptr;
        return page;
    }

    // Looks the moment up in the feed model and returns a copy, or an empty map when the feed does
    // not hold it. The copy does not follow later changes: call it again after each action.
    static QVariantMap item(MomentsPage *page, qint64 id)
    {
        for (const QVariant &v : page->view()->feedModel()->items())
            if (v.toMap().value("id").toLongLong() == id)
                return v.toMap();
        return {};
    }

    // Answers the composer that `task` opened with `text`.
    void answerComposer(const QString &text)
    {
        // The newest popup has to be the composer, so this is called after the comment task has
        // started and before it is awaited; the task cannot finish until the composer is answered.
        auto *composer = qobject_cast<MomentCommentComposer *>(ui->popups.last().view);
        QVERIFY(composer);
        composer->input()->setText(text);
        composer->send();
    }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("moments_feed") + "/prefs.ini");
        // One hour, 3,600,000 ms: no timed poll falls into the run, and the counts move when a
        // test calls refresh() itself.
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        for (const char *name : { "alice", "bob" }) {
            ServiceUser u;
            u.username = QString::fromLatin1(name);
            u.password = u.username + "123";
            // Upper-cases the first letter: "bob" becomes "Bob", the name the reply check expects
            // later.
            u.name = u.username.at(0).toUpper() + u.username.mid(1);
            service().addUser(std::move(u));
        }
        alice = service().store().userByLogin("alice")->id;
        bob = service().store().userByLogin("bob")->id;
        service().store().makeFriends(alice, bob);
        ui = std::make_unique<RecordingUi>();
        Request::resetForTest();
        AppWiring::install();
        auto &h = UserAction::hooks();
        // Set after AppWiring::install(), so these empty functions are the ones that stand:
        // signing in starts neither the socket nor the polling.
        h.startSocket = [] {};
        h.startMomentPolling = [] {};
        AppRouter::setUp();
        root = std::make_unique<MyNavigator>();
        // The signed-in desktop opens pages in its right pane: here the one navigator.
        Global::navigatorKey() = root.get();
        Global::innerNavigatorKey() = root.get();
        // The page at the bottom of the stack, on which signOut stops popping.
        root->pushNamed("/default", RouteTransition::none);
        root->resize(480, 900);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    }

    void cleanupTestCase()
    {
        // The global keys let go of the navigator before it is destroyed, so nothing can reach it
        // through them afterwards.
        Global::innerNavigatorKey() = nullptr;
        Global::navigatorKey() = nullptr;
        root.reset();
    }

    // Runs after every test function, also after one that stopped at a failed check. The token is
    // looked at as well, so a session that is only partly set up is ended too.
    void cleanup()
    {
        if (Global::isLogin() || UserAction::token())
            signOut();
    }

    // Three sessions in a fixed order: bob sets the baseline of his unread counts, alice acts on
    // his moment, and bob returns to find what she left. Without the first session the later rise
    // of his badge would have nothing to be measured against.
    void likesCommentsAndDeletesSeenByTheOther()
    {
        ServiceMoment older;
        older.userId = alice;
        older.content = "alice's own";
        older.time = "2026-12-20 08:00:00";
        const qint64 aliceMoment = service().store().addMoment(std::move(older)).id;
        ServiceMoment m;
        m.userId = bob;
        m.content = "bob's new moment";
        m.time = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
        // Bob's moment starts with one comment, so that alice has something to reply to. Its id
        // comes from the store's own counter, to keep it apart from those of comments posted
        // later.
        ServiceMoment::Comment first;
        first.id = service().store().nextMomentCommentId();
        first.userId = bob;
        first.content = "first!";
        first.time = m.time;
        m.comments.append(first);
        const qint64 bobMoment = service().store().addMoment(std::move(m)).id;

        // Bob has been here before: his read cursors stand where his moments stood.
        signIn("bob");
        await(MomentUnreadController::instance().refresh());
        QCOMPARE(meBadge("moment"), 0);
        signOut();

        // Alice's own feed shows bob's moment at the top.
        signIn("alice");
        MomentsPage *feed = openFeed();
        QVERIFY(feed);
        QCOMPARE(MomentRecordId(feed->view()->feedModel()->items().first()), bobMoment);

        // Like: shown after the re-fetch of that one moment.
        service().clearRequests();
        await(feed->toggleLike(item(feed, bobMoment)));
        // The recorded requests were cleared just before, so these counts belong to this one like.
        QCOMPARE(service().requestsTo(QStringLiteral("moment/like/%1").arg(bobMoment)).size(), 1);
        QCOMPARE(service().requestsTo(QStringLiteral("moment/detail/%1").arg(bobMoment)).size(), 1);
        QCOMPARE(item(feed, bobMoment).value("is_liked"), QVariant(true));
        QCOMPARE(item(feed, bobMoment).value("like_count").toInt(), 1);

        // A comment, then a reply to bob's comment.
        auto c = feed->comment(item(feed, bobMoment), std::nullopt);
        answerComposer("great shot");
        await(std::move(c));
        // A comment that answers no other is sent with "0"; the reply below sends the id of its
        // target.
        QCOMPARE(service().lastRequest("moment/comment")->field("reply_comment_id"), QString("0"));
        const QVariantMap bobsComment
            = item(feed, bobMoment).value("comments").toList().first().toMap();
        auto reply = feed->comment(item(feed, bobMoment), bobsComment);
        answerComposer("thanks for sharing");
        await(std::move(reply));
        QCOMPARE(service().lastRequest("moment/comment")->field("reply_comment_id"),
            bobsComment.value("id").toString());
        // Now in order: "first!", "great shot", "thanks for sharing". The indexes below rest on
        // this.
        QVariantList comments = item(feed, bobMoment).value("comments").toList();
        QCOMPARE(comments.size(), 3);
        QCOMPARE(comments.at(2).toMap().value("reply_user").toMap().value("name").toString(),
            QString("Bob"));

        // Alice deletes her first comment.
        const QVariantMap ownComment = comments.at(1).toMap();
        auto del = feed->deleteComment(item(feed, bobMoment), ownComment);
        // The deletion waits for the confirmation, so it is pressed before the task is awaited.
        ui->pressConfirm();
        await(std::move(del));
        comments = item(feed, bobMoment).value("comments").toList();
        QCOMPARE(comments.size(), 2);
        // With "great shot" gone the reply has moved from index 2 to 1.
        QCOMPARE(comments.at(1).toMap().value("content").toString(), QString("thanks for sharing"));

        // Her own moment leaves the list when she deletes it.
        auto gone = feed->deleteMoment(item(feed, aliceMoment));
        ui->pressConfirm();
        await(std::move(gone));
        QVERIFY(item(feed, aliceMoment).isEmpty());
        // Gone from the service as well, not just hidden in the list.
        QVERIFY(!service().store().moment(aliceMoment));
        signOut();

        // Bob: the badge rises, the banner counts, the sheet lists the rows, closing hides it.
        signIn("bob");
        await(MomentUnreadController::instance().refresh());
        QTRY_VERIFY(meBadge("moment") > 0);
        MomentsPage *own = openFeed();
        QVERIFY(own);
        QTRY_VERIFY(own->bannerCount() > 0);
        QCOMPARE(own->bannerCount(), 2); // the like and the reply; the deleted comment went
        // This task lasts as long as the sheet is open, so it is kept and awaited only after
        // closePopup.
        auto sheetTask = own->showUnreadInteractionsSheet();
        auto *sheet = qobject_cast<MomentInteractionsListSheet *>(ui->popups.last().view);
        QVERIFY(sheet);
        QTRY_COMPARE(sheet->rows().size(), 2);
        ui->closePopup(sheet, {});
        await(std::move(sheetTask));
        QCOMPARE(own->bannerCount(), 0);

        // Scrolled into view, his moment is marked seen; the badge falls after one batch.
        own->resize(480, 900);
        own->show();
        // Handing the moment over as seen comes first; the badge follows later, hence two separate
        // waits.
        QTRY_VERIFY(own->handedSeen().contains(bobMoment));
        QTRY_COMPARE(meBadge("moment"), 0);

        // From his profile: only his moments.
        MomentsPage *mine = openFeed(QStringLiteral("/pages/moments?user_id=%1").arg(bob));
        QVERIFY(mine);
        QVERIFY(!mine->isOwnFeed() || QString::number(bob) == mine->targetUserId());
        for (const QVariant &v : mine->view()->feedModel()->items())
            QCOMPARE(v.toMap().value("user_id").toLongLong(), bob);
    }

    // Alice likes, comments and deletes on the detail page, then bob reaches the same moment
    // through his unread sheet and deletes it.
    void detailPageActions()
    {
        ServiceMoment m;
        m.userId = bob;
        m.content = "detail";
        m.time = "2026-12-27 08:00:00";
        const qint64 id = service().store().addMoment(std::move(m)).id;
        signIn("alice");
        MomentsPage *feed = openFeed();
        QVERIFY(feed);
        // Ends when the detail page is popped, so it is awaited only after root->pop() below.
        auto opening = feed->openMomentDetail(id);
        QTRY_VERIFY2(qobject_cast<MomentDetailPage *>(root->topPage()),
            qPrintable(root->routeNames().join(",")));
        auto *detail = qobject_cast<MomentDetailPage *>(root->topPage());
        QTRY_COMPARE(detail->shown(), QString("card"));
        // Like and unlike, each followed by a reload.
        await(detail->toggleLike());
        QCOMPARE(detail->moment()->value("is_liked"), QVariant(true));
        await(detail->toggleLike());
        QCOMPARE(detail->moment()->value("is_liked"), QVariant(false));
        auto c = detail->comment(std::nullopt);
        answerComposer("top level");
        await(std::move(c));
        QCOMPARE(service().lastRequest("moment/comment")->field("reply_comment_id"), QString("0"));
        // The moment was added without comments, so the first one is the "top level" just posted.
        const QVariantMap top = detail->moment()->value("comments").toList().first().toMap();
        auto r = detail->comment(top);
        answerComposer("a reply");
        await(std::move(r));
        QCOMPARE(service().lastRequest("moment/comment")->field("reply_comment_id"),
            top.value("id").toString());
        QCOMPARE(detail->moment()->value("comments").toList().size(), 2);
        auto d = detail->deleteComment(top);
        ui->pressConfirm();
        await(std::move(d));
        // Two comments less the deleted one: the reply stays although the comment it answers is
        // gone.
        QCOMPARE(detail->moment()->value("comments").toList().size(), 1);
        root->pop();
        await(std::move(opening));
        signOut();

        // Bob opens it from his sheet, his count falls; he deletes it and the card goes.
        signIn("bob");
        await(MomentUnreadController::instance().refresh());
        // Kept as a starting value, since the check below asks for a fall and not for a fixed
        // number.
        const int before = MomentUnreadController::instance().unreadCount();
        QVERIFY(before > 0);
        MomentsPage *own = openFeed();
        QVERIFY(own);
        QTRY_VERIFY(own->bannerCount() > 0);
        // Shows that the card was there, so that its absence after the deletion means something.
        QVERIFY(!item(own, id).isEmpty());
        auto sheetTask = own->showUnreadInteractionsSheet();
        auto *sheet = qobject_cast<MomentInteractionsListSheet *>(ui->popups.last().view);
        QVERIFY(sheet);
        QTRY_VERIFY(!sheet->rows().isEmpty());
        sheet->openRow(0);
        QTRY_VERIFY(qobject_cast<MomentDetailPage *>(root->topPage()));
        auto *page = qobject_cast<MomentDetailPage *>(root->topPage());
        QCOMPARE(page->momentId(), id);
        QTRY_COMPARE(page->shown(), QString("card"));
        QTRY_VERIFY(MomentUnreadController::instance().unreadCount() < before);
        auto del = page->deleteMoment();
        ui->pressConfirm();
        await(std::move(del));
        QVERIFY(ui->toasts.contains(lg("Deleted")));
        // After the deletion the page leaves by itself and the feed beneath is on top again;
        // nothing here pops it.
        QTRY_COMPARE(root->topPage(), own);
        QTRY_VERIFY(item(own, id).isEmpty());
        // The sheet was still open behind the detail page; closing it lets its task end.
        ui->closePopup(sheet, {});
        await(std::move(sheetTask));
    }

    // Picks a real image file, then checks that the page, the service and the signed-in user's
    // data all hold the same new address. A second, cancelled choice must leave it as it is.
    void aliceChangesHerCover()
    {
        signIn("alice");
        MomentsPage *feed = openFeed();
        QVERIFY(feed);
        PickedFile picked;
        picked.path = TestUtil::scratchDir("moments_cover") + "/cover.png";
        QImage img(40, 15, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        QVERIFY(img.save(picked.path));
        FileDialogs::install(&picked);
        await(feed->changeCover());
        // The installed object lives on this function's stack, so it is taken out again before it
        // goes.
        FileDialogs::install(nullptr);
        const QString cover = feed->headerUser().value("cover").toString();
        QVERIFY(cover.startsWith("https://"));
        QCOMPARE(service().store().user(alice)->cover, cover);
        QCOMPARE(Global::userInfo().value().value("cover").toString(), cover);
        // A cancelled choice changes nothing and shows no overlay.
        class Cancel : public FileDialogs {
            QStringList openFiles(const QString &, bool) override { return {}; }
            std::optional<QString> saveFile(const QString &) override { return std::nullopt; }
        } cancel;
        FileDialogs::install(&cancel);
        // Forgets overlays recorded earlier, so that the check below sees only those of the
        // cancelled choice.
        ui->loadingShown.clear();
        await(feed->changeCover());
        FileDialogs::install(nullptr);
        QVERIFY(ui->loadingShown.isEmpty());
        QCOMPARE(feed->headerUser().value("cover").toString(), cover);
    }

private:
    // Reads the id of a feed entry. It stands outside the private slots, since Qt Test would take
    // a slot there for a test function.
    static qint64 MomentRecordId(const QVariant &v) { return v.toMap().value("id").toLongLong(); }
};

QTEST_MAIN(TestMomentsFeed)
#include "tst_moments_feed.moc"
