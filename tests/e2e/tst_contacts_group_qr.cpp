// The group card and the join page against the local service: the card saved and read back, the
// join page's states from the group's simple info, joining into the group's chat, and a refused
// join or a failed load that change nothing.
#include "app/app_wiring.h"
#include "contacts/group/group_info_page.h"
#include "contacts/group/group_qr_page.h"
#include "foundation/app_router.h"
#include "foundation/config.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "moments/unread/moment_unread_controller.h"
#include "platform/image_gallery_saver.h"
#include "shell/components/qr_card.h"
#include "shell/components/qr_code_view.h"
#include "shell/components/small_button.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/log_recorder.h"
#include "support/qr_reader.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QDir>
#include <QLabel>
#include <QtTest>

#include <memory>

namespace {

// Runs the coroutine to its end before returning, so a test slot, which is an ordinary function,
// can use its result on the next line. The task is moved in because it has a single owner.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

// The parameters are taken by value because a coroutine keeps its own copies in its frame.
// openRoute returns while the page is still open, so references would outlive the caller's
// temporaries, such as the braced map in openJoinPage.
QCoro::Task<> navigate(QString path, QVariantMap params)
{
    co_await AppRouter::navigateTo(path, NavigateOptions().withParams(params));
}

// Opens a page; its task ends only when the page closes, so nobody waits for it.
void openRoute(const QString &path, const QVariantMap &params = {})
{
    detached(navigate(path, params), "test", "open");
}

} // namespace

// The service, its two users and the recorded UI last for the whole run, while the navigator, the
// database and alice's session are made anew for each test by init and taken down by cleanup.
// Groups added to the service's store are not removed between tests, so the checks go by group id.
class TestContactsGroupQr : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    // Global::navigatorKey() holds the raw pointer of this object, so init has to set it again
    // each time it makes a new navigator.
    std::unique_ptr<MyNavigator> root;
    qint64 alice = 0, bob = 0;
    // Numbers the scratch directories. The first init raises it to 1 and uses group_qr_pictures_1
    // and group_qr_db_1, so no test finds a picture or row left by another.
    int scratch = 0;
    QString gallery;

    LocalService &service() { return svc->service(); }

    // Logs in over the real login route with the password initTestCase gave the user ("alice" has
    // "alice123"), hands the answer to UserAction::login and waits for initDone. A failed QVERIFY
    // here returns from this helper alone; the caller runs on.
    void signIn(const QString &username)
    {
        Form form { { "username", username },
            { "password", service().encryptForService(username + "123") },
            { "device_id", service().encryptForService("device-1") },
            { "push_token", service().encryptForService("push-1") } };
        const QVariantMap data = await(Request::post("login", form)).data().toMap();
        QVERIFY(!data.isEmpty());
        await(UserAction::login(data));
        QTRY_VERIFY(UserAction::initDone);
    }

    // A group of bob's that alice is not in.
    ServiceGroup &bobsGroup(const QString &title)
    {
        // The group has one member out of 50, which is where the "1/50 people" of joinPageStates
        // comes from. The returned reference is to the stored group, so a test can still change
        // it, for example by setting isStop.
        ServiceGroup g;
        g.title = title;
        g.creator = bob;
        ServiceGroup::Member m;
        m.userId = bob;
        g.members.append(m);
        g.maxMemberCount = 50;
        return service().store().addGroup(std::move(g));
    }

    // Gives null while there is no inner navigator. qobject_cast passes null through, so the QTRY
    // checks built on this keep polling instead of crashing.
    QWidget *paneTop() const
    {
        MyNavigator *pane = AppRouter::innerNavigator();
        return pane ? pane->topPage() : nullptr;
    }

    GroupInfoPage *openJoinPage(const QString &groupId)
    {
        openRoute("/pages/group_info", { { "group_id", groupId } });
        // On failure QTRY_VERIFY executes a bare return, which does not compile in a function that
        // returns a pointer. The lambda takes that return, and after a timeout the cast below
        // yields null.
        [&] { QTRY_VERIFY(qobject_cast<GroupInfoPage *>(paneTop())); }();
        return qobject_cast<GroupInfoPage *>(paneTop());
    }

    QString label(QWidget *page, const char *name)
    {
        auto *l = page->findChild<QLabel *>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<none>");
    }

private slots:
    void initTestCase()
    {
        LogRecorder::install();
        LocalStorage::useSettingsFile(TestUtil::scratchDir("contacts_group_qr") + "/prefs.ini");
        // One hour (3,600,000 ms), far longer than the run, so no poll adds requests in the middle
        // of a test.
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
        MyNavigator::cupertinoDurationMs = 0;
        LocalService::Options options;
        // A short key is quick to generate, and here it protects nothing but test logins.
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        for (const char *name : { "alice", "bob" }) {
            ServiceUser u;
            u.username = QString::fromLatin1(name);
            u.password = u.username + "123";
            // Upper-cases the first letter for the display name: "alice" becomes "Alice", with the
            // login password "alice123".
            u.name = u.username.at(0).toUpper() + u.username.mid(1);
            service().addUser(std::move(u));
        }
        alice = service().store().userByLogin("alice")->id;
        bob = service().store().userByLogin("bob")->id;
        ui = std::make_unique<RecordingUi>();
    }

    void init()
    {
        // The counter is raised here and reused for the database directory below, so both carry
        // the same number.
        gallery = TestUtil::scratchDir(QStringLiteral("group_qr_pictures_%1").arg(++scratch));
        ImageGallerySaver::setDirectory(gallery);
        ImDb::useDirectory(TestUtil::scratchDir(QStringLiteral("group_qr_db_%1").arg(scratch)));
        Request::resetForTest();
        AppWiring::install();
        // Set after AppWiring::install() so that these empty hooks are the ones in force: signing
        // in then starts neither the socket nor the moment polling, and a 401 ends in a coroutine
        // that does nothing.
        auto &h = UserAction::hooks();
        h.startSocket = [] {};
        h.startMomentPolling = [] {};
        Request::hooks().sessionEndedBy401 = []() -> QCoro::Task<> { co_return; };
        AppRouter::setUp();
        AppRouter::pathList().clear();
        root = std::make_unique<MyNavigator>();
        root->resize(1000, 1400);
        Global::navigatorKey() = root.get();
        // Scripts go before the sign-in, so that the service itself answers the login.
        service().clearScripts();
        signIn("alice");
        root->pushNamed("/", RouteTransition::none);
        root->show();
        // paneTop() depends on the inner navigator, which comes up some time after the root page
        // is shown.
        QTRY_VERIFY(AppRouter::innerNavigator());
        // The sign-in and the first page have made requests of their own. Dropping them lets the
        // tests compare request counts with exact numbers such as 0 and 1.
        service().clearRequests();
        ui->toasts.clear();
    }

    // Logs out while the navigator still exists and destroys it afterwards. The token is checked
    // as well as isLogin(), so a sign-in that stopped halfway is cleared too.
    void cleanup()
    {
        ChatLogic::resetForTest();
        if (Global::isLogin() || UserAction::token()) {
            await(UserAction::clearLoginInfo());
            Request::resetForTest();
        }
        root.reset();
        service().clearScripts();
    }

    void cleanupTestCase()
    {
        ImageGallerySaver::setDirectory({});
        UserAction::resetHooks();
        ui.reset();
        svc.reset();
    }

    void groupCard_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("named") << "Trail crew"
                               << "Group chat:Trail crew";
        QTest::newRow("no title") << ""
                                  << "Group chat:";
    }

    // The card the details page opens with the group map, saved and read back.
    void groupCard()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        const ServiceGroup &g = bobsGroup("Trail crew");
        // Without a title the key is left out of the map altogether. The stored group is still
        // called "Trail crew", so the bare "Group chat:" expected in that row shows that the card
        // takes its text from the route's parameters.
        QVariantMap params { { "group_id", g.id }, { "avatar", "" } };
        if (!title.isEmpty())
            params.insert("title", title);
        openRoute("/pages/group_qr", params);
        QTRY_VERIFY(qobject_cast<GroupQRPage *>(paneTop()));
        auto *page = qobject_cast<GroupQRPage *>(paneTop());
        // The link names the service this client talks to (its port is picked per run).
        const QString text = svc->baseUrl().toString() + "/qr/g/" + g.id;
        QCOMPARE(page->card()->codeView()->text(), text);
        QCOMPARE(page->card()->infoLabel()->text(), shown);
        if (!title.isEmpty()) {
            QTest::qWait(50); // the first layout settles
            TestUtil::grab(page, "group_qr_page");
        }
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(ui->toasts, QStringList({ "Save succeeded" }));
        // The directory is new for this test, so exactly one file means that one click saved one
        // picture.
        const QStringList files = QDir(gallery).entryList({ "*.png" }, QDir::Files);
        QCOMPARE(files.size(), 1);
        // Decoding the saved file proves that the picture can be scanned, which the text held by
        // the widget does not.
        QCOMPARE(QrReader::decodeFile(QDir(gallery).filePath(files.first())),
            std::optional<QString>(text));
    }

    void joinPageStates_data()
    {
        // Of the four rows, status 0 alone can be joined. An answer without a status must not be
        // taken for 0: the button stays disabled although no reason is shown.
        QTest::addColumn<QString>("status"); // "" = the answer has none
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("joinable");
        QTest::newRow("normal") << "0"
                                << "" << true;
        QTest::newRow("dissolved") << "1"
                                   << "此群已解散" << false;
        QTest::newRow("disabled by the platform") << "2"
                                                  << "此群已被平台停用" << false;
        QTest::newRow("no status") << ""
                                   << "" << false;
    }

    void joinPageStates()
    {
        QFETCH(QString, status);
        QFETCH(QString, line);
        QFETCH(bool, joinable);
        ServiceGroup &g = bobsGroup("Hikers");
        // Rows "0" and "1" use the service's own answer, the latter by dissolving the stored
        // group. The other two replace the answer with a script whose fields match the same group,
        // so the name and people checks below hold for all rows.
        if (status == "1")
            g.isStop = true;
        if (status == "2" || status.isEmpty()) {
            ServiceJson d = ServiceJson::object();
            d["id"] = g.id.toStdString();
            d["title"] = "Hikers";
            d["avatar"] = "";
            d["member_count"] = 1;
            d["max_member_count"] = 50;
            if (!status.isEmpty())
                d["status"] = status.toInt();
            service().script("GET", "chat/group_simple_info/" + g.id, ServiceReply::ok(d));
        }
        GroupInfoPage *page = openJoinPage(g.id);
        // Checked without waiting, before the event loop has had a chance to deliver the answer.
        QCOMPARE(label(page, "groupInfoLoading"), QStringLiteral("Loading..."));
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(label(page, "groupInfoName"), QStringLiteral("Group chat:Hikers"));
        QCOMPARE(label(page, "groupInfoPeople"), QStringLiteral("1/50 people"));
        QCOMPARE(label(page, "groupInfoState"), line);
        QCOMPARE(page->joinButton()->text(), QStringLiteral("Join this group chat"));
        QCOMPARE(page->joinButton()->options().disable, !joinable);
        if (status == "0")
            TestUtil::grab(page, "group_join_page");
        // A disabled button does nothing.
        QTRY_VERIFY(page->joinButton()->isVisible());
        QTest::mouseClick(page->joinButton(), Qt::LeftButton);
        // The wait ends at the first request; the further 100 ms leave time for a second one, or
        // for one sent by a disabled button, before the exact count is compared.
        if (joinable)
            QTRY_COMPARE(service().requestsTo("chat/join_group/" + g.id).size(), 1);
        QTest::qWait(100);
        QCOMPARE(service().requestsTo("chat/join_group/" + g.id).size(), joinable ? 1 : 0);
    }

    // Joined, the group's chat opens in place of the pane's pages, keyed by the group id.
    void joinOpensTheGroupChat()
    {
        ServiceGroup &g = bobsGroup("Hikers");
        const QString id = g.id;
        GroupInfoPage *page = openJoinPage(id);
        QTRY_VERIFY(!page->isLoading());
        // Copied before the click, since a successful join replaces the page that holds the map.
        const QVariantMap group = page->group();
        QTRY_VERIFY(page->joinButton()->isVisible());
        QTest::mouseClick(page->joinButton(), Qt::LeftButton);
        QTRY_VERIFY(AppRouter::isCurrentPage("/pages/chat", false));
        QVERIFY(service().store().group(id)->member(alice));
        // section('?', 1) keeps everything after the first question mark of the last route, which
        // is its query.
        const RouteParams chat
            = AppRouter::parseQuery(AppRouter::pathList().last().section('?', 1));
        QCOMPARE(AppRouter::first(chat, "group_id"), std::optional<QString>(id));
        // The parameter has to be present and empty. A missing one would give an empty optional
        // and fail the comparison.
        QCOMPARE(AppRouter::first(chat, "user_id"), std::optional<QString>(QString()));
        QCOMPARE(AppRouter::first(chat, "title"), std::optional<QString>("Hikers"));
        // The chat key is the group id, an underscore and the user id. With no user id, a group
        // "7" gives "7_".
        const QVariantMap opened = GroupInfoPage::chatOf(group);
        QCOMPARE(opened.value("group_id").toString() + "_" + opened.value("user_id").toString(),
            id + "_");
    }

    void refusedJoinChangesNothing()
    {
        ServiceGroup &g = bobsGroup("Closed");
        const QString id = g.id;
        service().script(
            "PUT", "chat/join_group/" + id, ServiceReply::error(403, "Not allowed to join"));
        GroupInfoPage *page = openJoinPage(id);
        QTRY_VERIFY(!page->isLoading());
        QTRY_VERIFY(page->joinButton()->isVisible());
        QTest::mouseClick(page->joinButton(), Qt::LeftButton);
        // The toast marks the end of the refused call, so the checks below see the final state:
        // same page object, no membership, no loading overlay.
        QTRY_COMPARE(ui->toasts, QStringList({ "Not allowed to join" }));
        QCOMPARE(paneTop(), page);
        QVERIFY(!service().store().group(id)->member(alice));
        QVERIFY(!ui->loadingVisible);
    }

    void withoutIdOrAnswerItStaysLoading_data()
    {
        // The second column is the number of requests expected: an empty id must not be asked for
        // at all, while an unknown one is asked for once and gets no usable group.
        QTest::addColumn<QString>("groupId");
        QTest::addColumn<int>("asked");
        QTest::newRow("no group id") << "" << 0;
        QTest::newRow("no such group") << "nope" << 1;
    }

    void withoutIdOrAnswerItStaysLoading()
    {
        QFETCH(QString, groupId);
        QFETCH(int, asked);
        // The id goes in the route's query here, whereas openJoinPage passes it as a parameter, so
        // this covers the other way in.
        openRoute(
            groupId.isEmpty() ? "/pages/group_info" : "/pages/group_info?group_id=" + groupId);
        QTRY_VERIFY(qobject_cast<GroupInfoPage *>(paneTop()));
        auto *page = qobject_cast<GroupInfoPage *>(paneTop());
        QTRY_COMPARE(service().requestsTo("chat/group_simple_info/" + groupId).size(), asked);
        // Gives the answer for the unknown group time to arrive, so that the page is seen still
        // loading after it and not just before it.
        QTest::qWait(100);
        QVERIFY(page->isLoading());
        QVERIFY(!page->joinButton());
        QCOMPARE(label(page, "groupInfoLoading"), QStringLiteral("Loading..."));
    }
};

QTEST_MAIN(TestContactsGroupQr)
#include "tst_contacts_group_qr.moc"
