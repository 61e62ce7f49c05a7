// The group pages end to end against the local service: the details with their switches, rename,
// nickname, logo, dissolve, exit and clearing; member management one by one and several at once;
// the group list and member grid with search and paging. A second member's socket sees the tips;
// a refused operation shows the service's message and changes nothing.
#include "app/app_wiring.h"
#include "contacts/group/group_badge.h"
#include "contacts/group/group_chat_info_page.h"
#include "contacts/group/group_chats_page.h"
#include "contacts/group/group_hooks.h"
#include "contacts/group/group_member_grid.h"
#include "contacts/group/group_members_manage_page.h"
#include "contacts/group/group_members_page.h"
#include "contacts/group/group_rows.h"
#include "contacts/search_chat_details_page.h"
#include "foundation/app_router.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/request.h"
#include "foundation/route_observer.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "moments/unread/moment_unread_controller.h"
#include "service/socket_server.h"
#include "shell/components/full_list_view.h"
#include "shell/components/hover_bg.h"
#include "shell/components/input_field.h"
#include "shell/components/list_cell.h"
#include "shell/components/list_switch_cell.h"
#include "shell/components/no_data.h"
#include "shell/components/quil_check_box.h"
#include "shell/components/quil_search_box.h"
#include "shell/components/quil_switch.h"
#include "shell/components/small_button.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/log_recorder.h"
#include "support/recording_ui.h"
#include "support/socket_test_peer.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <algorithm>

#include <memory>

using TestDb::rows;

namespace {

// Blocks the test until a coroutine ends and hands back its result. The task is moved in, so a
// caller passes a temporary or gives up its own.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

// Clicks the middle of a widget. On null the QVERIFY records the failure and returns from this
// helper only, so the calling test runs on to its next check.
void tap(QWidget *w)
{
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// A member row of the manage list as it shows: its badges, its check mark; and a tap on it.
int rowOf(GroupMembersManagePage *page, const QString &userId)
{
    return page->model()->rowOf(userId);
}

// The badge texts of a member's row. A missing row answers "no row" instead of an empty list, so a
// comparison can't mistake an absent member for one without badges.
QStringList badgesOf(GroupMembersManagePage *page, const QString &userId)
{
    const int row = rowOf(page, userId);
    return row < 0 ? QStringList { "no row" }
                   : page->model()->index(row).data(GroupRowModel::BadgesRole).toStringList();
}

// True when the row shows a check mark in either state. A missing row gives false too, so the
// tests wait for the full member count before they rely on a false.
bool isCheckRow(GroupMembersManagePage *page, const QString &userId)
{
    const int row = rowOf(page, userId);
    return row >= 0
        && page->model()->index(row).data(GroupRowModel::CheckRole).toInt()
        != int(MapRow::Check::none);
}

// Ticks or unticks a member in select mode by a real click. The click goes to the viewport,
// because an item view receives its mouse events there and its row positions are measured from
// there.
void tapRow(GroupMembersManagePage *page, const QString &userId)
{
    const int row = rowOf(page, userId);
    QVERIFY(row >= 0);
    QTest::mouseClick(page->view()->viewport(), Qt::LeftButton, {}, page->view()->rowCenter(row));
}

// Clicks the toggle inside the cell, as a user would, so the page's own change handler runs;
// setting the value directly might pass it by.
void flip(ListSwitchCell *cell)
{
    QVERIFY(cell);
    tap(cell->toggle());
}

} // namespace

// One service and bob's socket live for the whole run, while the database, the navigator and
// alice's session are made anew for each test by init() and taken down by cleanup(). Groups
// therefore pile up in the service's store from test to test, and the checks tell them apart by
// group id or by a search word.
class TestContactsGroupPages : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    // Records toasts, dialogs and popups instead of showing them; tests read its lists and press
    // the confirm button through it.
    std::unique_ptr<RecordingUi> ui;
    // The root navigator, owned here. Global::navigatorKey() gets only its raw pointer, so init()
    // sets that again with each new navigator.
    std::unique_ptr<MyNavigator> root;
    // Stays connected under bob's account for the whole run, so bob has to be a member of a group
    // whose tips a test wants to read.
    std::unique_ptr<SocketTestPeer> bobPeer;
    qint64 alice = 0, bob = 0, carol = 0, dave = 0;
    // The ids of 85 further users, in the order they were added; paging tests take the first so
    // many of them.
    QList<qint64> crowd; // extra members for paging
    // Counts the init() calls, so that each test, and each data row of a test, gets a database
    // directory of its own.
    int scratch = 0;

    LocalService &service() { return svc->service(); }
    // Pages open in the right pane.
    static MyNavigator *nav() { return AppRouter::currentNavigator(); }
    // The store keeps ids as numbers while pages, models and requests carry them as decimal text;
    // this is the bridge between the two.
    static QString id(qint64 v) { return QString::number(v); }

    // Signs in over the service's real login route and waits until the app has finished its
    // start-up work. The password is the user name followed by "123", the rule initTestCase()
    // creates the four named users by.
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

    // Adds a group to the service's store and a matching chat row to alice's local database. The
    // reference returned is the store's own group, so a test can change flags before a page loads
    // them and later see what the service changed. Without a groupId the store's id counts, hence
    // made.id below.
    ServiceGroup &makeGroup(const QString &title, qint64 creator, const QList<qint64> &members,
        const QString &groupId = {})
    {
        ServiceGroup g;
        g.id = groupId;
        g.title = title;
        g.creator = creator;
        for (qint64 m : members) {
            ServiceGroup::Member member;
            member.userId = m;
            g.members.append(member);
        }
        ServiceGroup &made = service().store().addGroup(std::move(g));
        // The group's chat row, as a first message would have made it.
        QVariantMap chat { { "group_id", made.id }, { "user_id", QString() }, { "title", title },
            { "chat_type", "group" } };
        // Awaited, so the row is in the database before a page opens and looks for it.
        await(ImMessageAction::createChat(chat));
        return made;
    }

    // The texts of the tips bob's socket has received for one group. The filter by group id is
    // needed because the peer keeps messages from earlier tests. The texts come back with their
    // placeholders, such as %name%, still in place, so the expected strings in the tests hold them
    // too.
    QStringList tipsOf(const QString &groupId)
    {
        QStringList out;
        for (const QVariantMap &m : bobPeer->messages()) {
            if (m.value("type").toString() != "tip" || m.value("group_id").toString() != groupId)
                continue;
            // A message carries its data as JSON text, so the tip's wording has to be parsed out
            // of it.
            out << QJsonDocument::fromJson(m.value("data").toString().toUtf8())
                       .object()
                       .value("text")
                       .toString();
        }
        return out;
    }

    // Navigates to a path and returns the page once it is on top, or null after a recorded
    // failure. Callers check for null, since a failure in here can't end their test.
    template<typename Page> Page *open(const QString &path, const QVariantMap &params = {})
    {
        // Started detached, so the test can poll for the page instead of waiting for the
        // navigation's own result. The values are passed as parameters and not captured: a
        // coroutine copies its parameters into its frame, while the captures would die with the
        // temporary lambda at the end of this statement.
        detached(
            [](QString path, QVariantMap params) -> QCoro::Task<> {
                NavigateOptions o;
                o.params = std::move(params);
                QCoro::Task<QVariant> t = AppRouter::navigateTo(std::move(path), std::move(o));
                co_await std::move(t);
            }(path, params),
            "test", "open");
        Page *page = nullptr;
        // QTRY_VERIFY2 returns without a value when it fails, which a function returning a pointer
        // can't do. The inner lambda takes that return, and the null check after it passes the
        // failure on.
        [&] {
            QTRY_VERIFY2((page = qobject_cast<Page *>(nav()->topPage())),
                qPrintable(nav()->routeNames().join(' ')));
        }();
        if (!page)
            return nullptr;
        // A fixed size gives clicks and grabbed pictures the same layout in each run.
        root->resize(1000, 900);
        return page;
    }

    // Opens a group's details and waits for the first load to end. The title in the route differs
    // on purpose from the group's, so a page that went on showing the route's value would fail the
    // title checks.
    GroupChatInfoPage *details(const QString &groupId)
    {
        auto *page = open<GroupChatInfoPage>("/pages/group_chat_info",
            { { "group_id", groupId }, { "user_id", "" }, { "title", "route title" } });
        if (page)
            [&] { QTRY_VERIFY(!page->isLoading()); }();
        return page;
    }

    // One column of the group's row in the local chat list. The row's key is the group id, an
    // underscore and an empty user id, so group "7" is found as "7_". Without a row the result is
    // an invalid QVariant, which the tests use to show that a chat was deleted.
    QVariant chatColumn(const QString &groupId, const char *column)
    {
        const DbRows r = rows("SELECT * FROM chat_list WHERE uuid = ?", { groupId + "_" });
        return r.isEmpty() ? QVariant() : r.at(0).value(QString::fromLatin1(column));
    }

    // Replaces the text in the open dialog's field and confirms. The dialog must be open already,
    // so callers first wait for the count of open dialogs to become 1.
    void typeIntoDialog(const QString &text)
    {
        RecordingUi::Dialog *d = ui->topDialog();
        QVERIFY(d);
        auto *field = qobject_cast<InputField *>(d->options.contentWidget.data());
        QVERIFY(field);
        field->lineEdit()->setFocus();
        // The field may come filled with the present value; with all of it selected the first key
        // replaces it instead of adding to it.
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), text);
        ui->pressConfirm();
    }

    // Deletes the content widgets the recorded dialogs still hold, then drops the records; the
    // other way round the pointers would be lost. A dialog without a content widget yields null,
    // which delete accepts.
    void forgetDialogs()
    {
        for (RecordingUi::Dialog &d : ui->dialogs)
            delete d.options.contentWidget.data();
        ui->dialogs.clear();
    }

private slots:
    void initTestCase()
    {
        LogRecorder::install();
        // Settings go to a scratch file, which keeps the user's real preferences out of the run
        // and unchanged by it.
        LocalStorage::useSettingsFile(TestUtil::scratchDir("group_pages") + "/prefs.ini");
        // An hour, 3,600,000 ms, so no poll falls into a test and adds a request to those counted.
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
        // A short delay lets the chat list follow a change well within the time a QTRY check
        // waits.
        ImMessageAction::chatListRefreshDelayMs = 10;
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        for (const char *name : { "alice", "bob", "carol", "dave" }) {
            ServiceUser u;
            u.username = QString::fromLatin1(name);
            u.password = u.username + "123";
            // "alice" gets the display name "Alice": the first letter in upper case, then the rest
            // from index 1.
            u.name = u.username.at(0).toUpper() + u.username.mid(1);
            service().addUser(std::move(u));
        }
        // Members and creators are given by id, so the ids are looked up once by login name and
        // kept.
        alice = service().store().userByLogin("alice")->id;
        bob = service().store().userByLogin("bob")->id;
        carol = service().store().userByLogin("carol")->id;
        dave = service().store().userByLogin("dave")->id;
        // User names run from m1 to m85. Display names are padded to two digits, "Member 07" for
        // 7, so that sorting them as text keeps the order of the numbers.
        for (int i = 1; i <= 85; ++i)
            crowd << service()
                         .addUser(QStringLiteral("m%1").arg(i), "pw",
                             QStringLiteral("Member %1").arg(i, 2, 10, QLatin1Char('0')))
                         .id;
        ui = std::make_unique<RecordingUi>();
        // Connected and subscribed before the first group exists, so no tip of a later test can be
        // missed.
        bobPeer = std::make_unique<SocketTestPeer>(service(), bob);
        QVERIFY(bobPeer->connectAndSubscribe());
    }

    // Runs before each test and each data row. The order matters: a clean database and request
    // state first, then the wiring, then the hooks that differ in tests, and only then the sign-in
    // and the first page.
    void init()
    {
        ImDb::useDirectory(
            TestUtil::scratchDir(QStringLiteral("group_pages_db_%1").arg(++scratch)));
        Request::resetForTest();
        AppWiring::install();
        auto &h = UserAction::hooks();
        h.startSocket = [] {};
        h.startMomentPolling = [] {};
        // A 401 does nothing to the session here, which lets a test look at how the page itself
        // deals with that answer.
        Request::hooks().sessionEndedBy401 = []() -> QCoro::Task<> { co_return; };
        AppRouter::setUp();
        AppRouter::pathList().clear();
        root = std::make_unique<MyNavigator>();
        Global::navigatorKey() = root.get();
        // Cleared before signing in, or a scripted answer left from an earlier test could be given
        // to the login.
        service().clearScripts();
        signIn("alice");
        root->pushNamed("/", RouteTransition::none);
        QTRY_VERIFY(AppRouter::innerNavigator());
        // The sign-in and the first page made requests of their own. Forgetting them, and any
        // toasts, lets a test count from zero and read its first toast at index 0.
        service().clearRequests();
        ui->toasts.clear();
    }

    // Also runs after a failed test, so it can't count on a dialog being closed or a page being
    // gone.
    void cleanup()
    {
        ChatLogic::resetForTest();
        // The session is ended only where there is one; a test that failed during sign-in has
        // nothing to clear.
        if (Global::isLogin() || UserAction::token()) {
            await(UserAction::clearLoginInfo());
            Request::resetForTest();
        }
        // The pages go before the recorded dialogs' widgets, so no page is left that could still
        // use a field deleted below.
        root.reset();
        forgetDialogs();
        ui->popups.clear();
        service().clearScripts();
        // The logo test's hook refers to a local variable of that test, so it must not outlive it,
        // even when a check fails half-way.
        GroupHooks::get().chooseImage = {};
    }

    // The peer is connected to the service, so it goes first and the service last.
    void cleanupTestCase()
    {
        bobPeer.reset();
        UserAction::resetHooks();
        ui.reset();
        svc.reset();
    }

    // What each role sees: the editor rows, the add cell, the more button and the leave button.
    void detailsByRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("editor");
        QTest::addColumn<QString>("more");
        QTest::addColumn<QString>("leave");
        QTest::newRow("creator") << "creator" << true << lg("Manage group chat members")
                                 << lg("Dissolve group chat");
        // An administrator edits like the creator, but may only exit the group and not dissolve
        // it.
        QTest::newRow("administrator")
            << "admin" << true << lg("Manage group chat members") << lg("Exit group chat");
        // The text of the more button stays empty here because it is compared for editors only.
        QTest::newRow("plain member") << "plain" << false << QString() << lg("Exit group chat");
    }

    void detailsByRole()
    {
        QFETCH(QString, role);
        QFETCH(bool, editor);
        QFETCH(QString, more);
        QFETCH(QString, leave);
        ServiceGroup &g
            = makeGroup("Roles", role == "creator" ? alice : bob, { bob, alice, carol });
        // Puts the creator at the head of the list: bob, alice, carol becomes alice, bob, carol.
        if (role == "creator")
            g.members.swapItemsAt(0, 1);
        // The flags are set on the store's group before the page opens, since the details take
        // them from the service when they load.
        g.member(alice)->isAdmin = role == "admin";
        g.member(alice)->nick = "Ally";
        // Gives the people label its second number: three members of at most 500 read "3/500".
        g.maxMemberCount = 500;
        g.canAddFriend = false;
        GroupChatInfoPage *page = details(g.id);
        QVERIFY(page);
        QCOMPARE(page->members().size(), 3);
        QCOMPARE(page->grid()->cells().size(), 3);
        QCOMPARE(page->editBox()->isVisibleTo(page), editor);
        QCOMPARE(page->logoRow()->options().goNext, editor);
        // The grid has no add cell at all for a plain member, so the test looks for null and not
        // for a hidden widget.
        QCOMPARE(page->grid()->addCell() != nullptr, editor);
        QCOMPARE(page->moreButton()->isVisibleTo(page), editor);
        if (editor)
            QCOMPARE(page->moreLabel()->text(), more);
        QCOMPARE(page->leaveButton()->text(), leave);
        // The tool tip is compared instead of the label's text, and "Roles" shows that the
        // service's title replaced the route's.
        QCOMPARE(page->titleText()->toolTip(), QStringLiteral("Roles"));
        QCOMPARE(page->nickText()->toolTip(), QStringLiteral("Ally"));
        QCOMPARE(
            page->peopleLabel()->text(), QString(lg("%num% people")).replace("%num%", "3/500"));
        // A member cell opens the profile for editors only while members may not add friends.
        for (QWidget *cell : page->grid()->cells())
            QCOMPARE(cell->property("opens").toBool(), editor);
        TestUtil::grab(page, "group_details_" + role);
    }

    // An id and a title that need encoding reach the page and the service whole, as route values
    // and as a path segment; the page's operations use the same id.
    void idsAndTitlesThatNeedEncoding()
    {
        // A slash would split a path, and ?, &, =, # and % each have a meaning in a URL; the
        // space, the plus sign and the Chinese character need encoding as well. Any step that
        // forgets to encode or decode once, or does it twice, changes the id.
        const QString odd = QStringLiteral("g/1 x?&=#%+中");
        ServiceGroup &g = makeGroup("Odd", bob, { bob, alice }, odd);
        auto *page = open<GroupChatInfoPage>("/pages/group_chat_info",
            { { "group_id", odd }, { "user_id", "" }, { "title", "a&b=c#d%e+f 中" } });
        QVERIFY(page);
        // Everything after the first question mark is the query. The one inside the id has to be
        // encoded for this cut to be right.
        const RouteParams p = AppRouter::parseQuery(nav()->topName().section('?', 1));
        QCOMPARE(AppRouter::first(p, "title").value_or(""), QStringLiteral("a&b=c#d%e+f 中"));
        QCOMPARE(AppRouter::first(p, "group_id").value_or(""), odd);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->members().size(), 2);
        // The title comes from the service, so the group was found under the odd id and not just
        // shown from the route.
        QCOMPARE(page->group().value("title").toString(), QStringLiteral("Odd"));
        tap(page->leaveButton());
        QTRY_COMPARE(ui->openDialogs().size(), 1);
        ui->pressConfirm();
        // Leaving sends the id as part of the request's path, so alice missing from the store's
        // group shows that it arrived whole there too.
        QTRY_VERIFY(!g.member(alice));
        QTRY_COMPARE(chatColumn(odd, "uuid"), QVariant());
    }

    // A plain member sees "View more" only while members are missing from the grid.
    void plainMemberSeesMoreOfALargeGroup()
    {
        // Bob, alice and 30 others make 32 members. The details hold 20 of them, so 12 are missing
        // and the more button has to show.
        QList<qint64> everyone { bob, alice };
        everyone.append(crowd.mid(0, 30));
        ServiceGroup &g = makeGroup("Large", bob, everyone);
        g.canAddFriend = false;
        g.member(crowd.at(0))->isAdmin = true;
        GroupChatInfoPage *page = details(g.id);
        QVERIFY(page);
        QCOMPARE(page->members().size(), 20);
        QVERIFY(page->moreButton()->isVisibleTo(page));
        QCOMPARE(page->moreLabel()->text(), lg("View more group chat members"));
        tap(page->moreButton());
        // This first cast may still meet the details page and give null; the retry on the next
        // line waits for the new page to be on top.
        auto *members = qobject_cast<GroupMembersPage *>(nav()->topPage());
        QTRY_VERIFY((members = qobject_cast<GroupMembersPage *>(nav()->topPage())));
        QCOMPARE(members->groupId(), g.id);
        QTRY_COMPARE(members->members().size(), 32);
        QCOMPARE(members->footer(), GroupMembersPage::Footer::noMore);
        members->resize(800, 900);
        TestUtil::grab(members, "group_members_grid");
        // Profiles open by the member's own flags: the creator's and the administrator's only.
        QStringList opening;
        // Adding friends is off in this group, so only the cells of the two members with a role
        // may open a profile.
        for (QWidget *cell : members->grid()->cells()) {
            if (cell->property("opens").toBool())
                opening << cell->property("userId").toString();
        }
        QCOMPARE(opening, QStringList({ id(bob), id(crowd.at(0)) }));
        // A search that finds nothing keeps its box above "No data".
        QTest::keyClicks(members->searchBox()->field()->lineEdit(), "zzz");
        // The emptied list and the end of loading are waited for one by one, as "No data" is only
        // certain once both hold.
        QTRY_VERIFY(members->members().isEmpty());
        QTRY_VERIFY(!members->isLoading());
        QVERIFY(members->noData()->isVisibleTo(members));
        QVERIFY(members->searchBox()->isVisibleTo(members));
        // Select all and backspace leave an empty search word, which brings all 32 members back.
        members->searchBox()->field()->lineEdit()->selectAll();
        QTest::keyClick(members->searchBox()->field()->lineEdit(), Qt::Key_Backspace);
        QTRY_COMPARE(members->members().size(), 32);
        // Closing the page above reloads the details.
        service().clearRequests();
        // The requests were cleared just before, so the single one counted below can only come
        // from closing the page.
        nav()->pop();
        QTRY_COMPARE(service().requestsTo("chat/group/" + g.id).size(), 1);
    }

    // The seven switches post their value; the service, the open chat's info and the chat row
    // follow; the members hear of the group's four.
    void switchesAsTheCreator()
    {
        // Each group switch is followed until the store shows its value before the next is
        // flipped. That keeps the order of the tips fixed for the comparison at the end.
        ServiceGroup &g = makeGroup("Switches", alice, { alice, bob });
        const QString gid = g.id;
        GroupChatInfoPage *page = details(gid);
        QVERIFY(page);
        flip(page->canAddFriendSwitch()); // on at first: off
        QTRY_VERIFY(!g.canAddFriend);
        flip(page->needValidateSwitch());
        QTRY_VERIFY(g.needValidate);
        flip(page->stopChatSwitch());
        QTRY_VERIFY(g.stopChat);
        flip(page->allowInviteSwitch());
        QTRY_VERIFY(g.allowInvite);
        // The value travels as the text "true" in a form field, not as a number.
        QCOMPARE(
            service().lastRequest("chat/allow_invite")->field("value"), QStringLiteral("true"));
        QCOMPARE(service().lastRequest("chat/allow_invite")->field("id"), gid);

        // "Message immunity" on posts remind false and stores 0.
        QVERIFY(!page->remindSwitch()->value());
        // This switch is the reverse of what is stored: on means no reminders, so turning it on
        // makes remind false on the service and 0 in the chat row.
        flip(page->remindSwitch());
        QVERIFY(page->remindSwitch()->value());
        QTRY_VERIFY(!g.member(alice)->remind);
        QCOMPARE(service().lastRequest("chat/remind")->field("value"), QStringLiteral("false"));
        QTRY_COMPARE(chatColumn(gid, "remind").toInt(), 0);
        // This switch and the next belong to alice alone: they change her member record and her
        // chat row, and no tip goes out for them.
        flip(page->topSwitch());
        QTRY_VERIFY(g.member(alice)->isTop);
        QTRY_COMPARE(chatColumn(gid, "is_top").toInt(), 1);
        flip(page->showNickSwitch());
        QTRY_VERIFY(g.member(alice)->showNick);
        QTRY_COMPARE(chatColumn(gid, "show_nick").toInt(), 1);
        // Exactly four tips for seven switches; remind, top and show nickname are missing because
        // they are private to the member.
        QTRY_COMPARE(tipsOf(gid),
            QStringList({ "%name% %value% 允许互加好友", "%name% %value% 进群验证",
                "%name% %value% 禁止发言", "%name% %value% 允许邀请" }));
        QVERIFY(ui->toasts.isEmpty());
    }

    // A refused switch (the service's message shown) and a 401 put it back; the others keep
    // theirs.
    void refusedSwitchesRollBack()
    {
        ServiceGroup &g = makeGroup("Refused", alice, { alice, bob });
        GroupChatInfoPage *page = details(g.id);
        QVERIFY(page);
        // One switch the service accepts, so that the end of the test can show that rolling back
        // others leaves it alone.
        flip(page->needValidateSwitch());
        QTRY_VERIFY(g.needValidate);
        service().script("POST", "chat/stop_chat",
            ServiceReply::error(403, QStringLiteral("你没有权限执行此操作")));
        flip(page->stopChatSwitch());
        // Checked without waiting: the answer can't be handled before the event loop runs again,
        // so this sees the switch between the click and the refusal.
        QVERIFY(page->stopChatSwitch()->value()); // flipped at once
        QTRY_VERIFY(!page->stopChatSwitch()->value());
        // value(0) gives an empty string while no toast has come, so the check can be tried again,
        // where at(0) would stop the program.
        QTRY_COMPARE(ui->toasts.value(0), lg("你没有权限执行此操作"));
        QVERIFY(!g.stopChat);
        // The second kind of failure, an expired login. The hook from init() leaves the session
        // and the page in place, so the switch going back can be watched.
        service().script("POST", "chat/is_top", ServiceReply::notLoggedIn());
        flip(page->topSwitch());
        QTRY_VERIFY(!page->topSwitch()->value());
        QVERIFY(!g.member(alice)->isTop);
        QCOMPARE(chatColumn(g.id, "is_top").toInt(), 0);
        QVERIFY(page->needValidateSwitch()->value());
        QCOMPARE(tipsOf(g.id), QStringList { "%name% %value% 进群验证" });
    }

    // A plain member's group switches are the service's to refuse: shown its message, nothing
    // changed (the rows are hidden, the refusal is what the service would say to a crafted call).
    void plainMemberIsRefusedByTheService()
    {
        ServiceGroup &g = makeGroup("Theirs", bob, { bob, alice });
        GroupChatInfoPage *page = details(g.id);
        QVERIFY(page);
        QVERIFY(!page->editBox()->isVisibleTo(page));
        // The click is handed straight to the widget, so a hidden row gets it too. No answer is
        // scripted: the refusal is the service's own.
        flip(page->stopChatSwitch());
        QTRY_COMPARE(ui->toasts.value(0), lg("你没有权限执行此操作"));
        QTRY_VERIFY(!page->stopChatSwitch()->value());
        QVERIFY(!g.stopChat);
        QVERIFY(tipsOf(g.id).isEmpty());
    }

    // Both cases use the same row and the same dialog; what differs is the route asked and where
    // the new title is kept.
    void renameAsEditorAndOwnTitleAsMember_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::addColumn<QString>("route");
        QTest::newRow("editor renames the group") << true << "chat/update_group_name";
        QTest::newRow("member sets an own title") << false << "chat/title";
    }

    void renameAsEditorAndOwnTitleAsMember()
    {
        QFETCH(bool, editor);
        QFETCH(QString, route);
        ServiceGroup &g = makeGroup("Before", editor ? alice : bob, { alice, bob });
        // The open chat hears of the change too.
        const QVariantMap chat { { "group_id", g.id }, { "user_id", "" }, { "title", "Before" } };
        // Registers the group as an open chat, without which getInfo() below would have no entry
        // to compare.
        ChatLogic::init("page-1", chat);
        GroupChatInfoPage *page = details(g.id);
        QVERIFY(page);
        tap(page->titleRow()->row());
        QTRY_COMPARE(ui->openDialogs().size(), 1);
        QCOMPARE(ui->topDialog()->options.title, lg("Edit group chat title"));
        auto *field = qobject_cast<InputField *>(ui->topDialog()->options.contentWidget.data());
        // The dialog starts from the present title and takes at most 50 characters.
        QCOMPARE(field->lineEdit()->text(), QStringLiteral("Before"));
        QCOMPARE(field->lineEdit()->maxLength(), 50);
        typeIntoDialog("After");
        // The dialog closes only after success, so from here on the answer is in and the next
        // checks need no waiting.
        QTRY_COMPARE(ui->openDialogs().size(), 0);
        QCOMPARE(service().lastRequest(route)->field("title"), QStringLiteral("After"));
        QCOMPARE(page->group().value("title").toString(), QStringLiteral("After"));
        QTRY_COMPARE(chatColumn(g.id, "title").toString(), QStringLiteral("After"));
        QCOMPARE(ChatLogic::getInfo(g.id + "_").value().value("title").toString(),
            QStringLiteral("After"));
        // An editor changes the title for the whole group. A member's own title is kept in the
        // member's record, and the group stays "Before" for the others.
        QCOMPARE(g.title, editor ? QStringLiteral("After") : QStringLiteral("Before"));
        if (editor)
            QTRY_COMPARE(tipsOf(g.id), QStringList { "%name% 修改群聊名称为 %value%" });
        else
            QCOMPARE(g.member(alice)->title, QStringLiteral("After"));
        QVERIFY(!ui->loadingVisible);
    }

    // A refused rename keeps the dialog with its text and the page as it was.
    void refusedRenameKeepsTheDialog()
    {
        ServiceGroup &g = makeGroup("Keep", alice, { alice, bob });
        GroupChatInfoPage *page = details(g.id);
        QVERIFY(page);
        tap(page->titleRow()->row());
        QTRY_COMPARE(ui->openDialogs().size(), 1);
        // Three spaces replace "Keep" in the field. A title of blanks counts as none, so the
        // request for a name is shown.
        typeIntoDialog("   ");
        QTRY_COMPARE(ui->toasts.value(0), lg("请输入群聊名称"));
        QCOMPARE(ui->openDialogs().size(), 1);
        // The loading cover has to go after a failure too, or it would lie over the dialog that
        // was kept open.
        QVERIFY(!ui->loadingVisible);
        QCOMPARE(page->group().value("title").toString(), QStringLiteral("Keep"));
        QCOMPARE(chatColumn(g.id, "title").toString(), QStringLiteral("Keep"));
        QCOMPARE(g.title, QStringLiteral("Keep"));
    }

    void nicknameStaysOnThePage()
    {
        ServiceGroup &g = makeGroup("Nick", bob, { bob, alice });
        GroupChatInfoPage *page = details(g.id);
        QVERIFY(page);
        // A member without a nickname sees a dash in its place.
        QCOMPARE(page->nickText()->toolTip(), QStringLiteral("-"));
        tap(page->nickRow()->row());
        QTRY_COMPARE(ui->openDialogs().size(), 1);
        QCOMPARE(ui->topDialog()->options.title, lg("Edit nickname"));
        typeIntoDialog("Al");
        QTRY_COMPARE(ui->openDialogs().size(), 0);
        QCOMPARE(g.member(alice)->nick, QStringLiteral("Al"));
        QCOMPARE(page->nickText()->toolTip(), QStringLiteral("Al"));
        // The nickname is posted in a field called "title", not "nick".
        QCOMPARE(service().lastRequest("chat/nick")->field("title"), QStringLiteral("Al"));
    }

    void logoUploadedByAnEditor()
    {
        ServiceGroup &g = makeGroup("Logo", alice, { alice, bob });
        const QString png = TestUtil::scratchDir("group_logo") + "/logo.png";
        // A real picture, though only 8 by 8 pixels, so the upload has a readable PNG file to
        // send.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(png));
        QVariantMap asked;
        // Takes the place of the file dialog and keeps the options it was asked with. The
        // coroutine reads its captures from the lambda, which stays in the hook until it is
        // replaced further down, after the upload is over.
        GroupHooks::get().chooseImage = [png, &asked](QVariantMap o) -> QCoro::Task<QStringList> {
            asked = o;
            co_return QStringList { png };
        };
        GroupChatInfoPage *page = details(g.id);
        QVERIFY(page);
        tap(page->logoRow()->row());
        QTRY_VERIFY(!g.logo.isEmpty());
        // The page asks for a single picture, cropped to a width of 300.
        QCOMPARE(asked.value("count").toInt(), 1);
        QCOMPARE(asked.value("crop").toMap().value("width").toInt(), 300);
        // The page and the chat row must both end with the very path the service stored.
        QTRY_COMPARE(page->group().value("avatar").toString(), g.logo);
        QTRY_COMPARE(chatColumn(g.id, "avatar").toString(), g.logo);
        QTRY_COMPARE(tipsOf(g.id), QStringList { "%name% 修改了群聊头像" });
        QVERIFY(!ui->loadingVisible);

        // Cancelled picking uploads nothing.
        service().clearRequests();
        GroupHooks::get().chooseImage
            = [](QVariantMap) -> QCoro::Task<QStringList> { co_return QStringList {}; };
        tap(page->logoRow()->row());
        // Nothing can be waited for when a request should not happen, so a fixed pause gives a
        // wrong one time to show up.
        QTest::qWait(100);
        QCOMPARE(service().requestsTo("chat/update_group_logo/" + g.id).size(), 0);
    }

    void dissolveAndExit_data()
    {
        QTest::addColumn<bool>("creator");
        QTest::addColumn<QString>("tip");
        QTest::newRow("creator dissolves") << true << "%name% 解散了群聊";
        QTest::newRow("member exits") << false << "%name% 退出了群聊";
    }

    void dissolveAndExit()
    {
        QFETCH(bool, creator);
        QFETCH(QString, tip);
        ServiceGroup &g = makeGroup("Leave", creator ? alice : bob, { alice, bob });
        // Alice's own socket: a tip reaching it would make the deleted chat's row again.
        SocketTestPeer alicePeer(service(), alice);
        QVERIFY(alicePeer.connectAndSubscribe());
        GroupChatInfoPage *page = details(g.id);
        QVERIFY(page);
        tap(page->leaveButton());
        QTRY_COMPARE(ui->openDialogs().size(), 1);
        QCOMPARE(ui->topDialog()->message,
            creator ? lg("Are you sure to dissolve this group chat?")
                    : lg("Are you sure you want to exit this group chat?"));
        ui->pressConfirm();
        QTRY_COMPARE(chatColumn(g.id, "uuid"), QVariant());
        // Depth 1 means that only the root page of the pane is left: the details page closed
        // itself.
        QTRY_COMPARE(nav()->depth(), 1);
        // Dissolving stops the group but keeps its members in the store; exiting takes alice out
        // and leaves the group running. So both checks follow the same flag.
        QCOMPARE(g.isStop, creator);
        QCOMPARE(g.member(alice) != nullptr, creator);
        QTRY_COMPARE(tipsOf(g.id), QStringList { tip });
        QVERIFY(!ui->loadingVisible);
        // Gives a late tip to alice the time to arrive before her messages are looked through.
        QTest::qWait(100);
        for (const QVariantMap &m : alicePeer.messages())
            QVERIFY2(
                m.value("group_id").toString() != g.id, qPrintable(m.value("data").toString()));
    }

    // A refused or 401 exit deletes nothing local and leaves the page.
    void failedExitKeepsTheChat_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("refused") << 403;
        QTest::newRow("401") << 401;
    }

    void failedExitKeepsTheChat()
    {
        QFETCH(int, status);
        ServiceGroup &g = makeGroup("Stay", bob, { bob, alice });
        GroupChatInfoPage *page = details(g.id);
        QVERIFY(page);
        // The script is tied to this group's own path, so no other request of the page uses up the
        // answer.
        service().script("PUT", "chat/out_group/" + g.id,
            status == 401 ? ServiceReply::notLoggedIn()
                          : ServiceReply::error(403, QStringLiteral("你没有权限执行此操作")));
        tap(page->leaveButton());
        QTRY_COMPARE(ui->openDialogs().size(), 1);
        ui->pressConfirm();
        // The request is counted first to show that leaving was tried; without it, the unchanged
        // chat would prove nothing.
        QTRY_COMPARE(service().requestsTo("chat/out_group/" + g.id).size(), 1);
        // Time for the page to deal with the answer and, if it were wrong, to delete the row or
        // close itself.
        QTest::qWait(200);
        QVERIFY(!ui->loadingVisible);
        QCOMPARE(chatColumn(g.id, "uuid").toString(), g.id + "_");
        QCOMPARE(nav()->topPage(), page);
        QVERIFY(g.member(alice));
    }

    void clearRecords()
    {
        ServiceGroup &g = makeGroup("Clear", bob, { bob, alice });
        QVariantMap message { { "uuid", "m-1" }, { "type", "text" }, { "data", "hello" },
            { "group_id", g.id }, { "user_id", "" } };
        const QVariantMap chat { { "group_id", g.id }, { "user_id", "" } };
        // Written straight into the local database as a finished message, since this test needs a
        // record and not the sending of one.
        await(ImMessageAction::createMessage(message, chat, MessageStatus::finish));
        QCOMPARE(rows("SELECT * FROM message_list WHERE group_id = ?", { g.id }).size(), 1);
        GroupChatInfoPage *page = details(g.id);
        QVERIFY(page);
        tap(page->clearRecords()->row());
        QTRY_COMPARE(ui->openDialogs().size(), 1);
        QCOMPARE(ui->topDialog()->options.confirmText, lg("Clear"));
        ui->pressConfirm();
        QTRY_COMPARE(rows("SELECT * FROM message_list WHERE group_id = ?", { g.id }).size(), 0);
        // Clearing empties the history only: the chat itself stays in the list.
        QCOMPARE(chatColumn(g.id, "uuid").toString(), g.id + "_");
    }

    // "Find chat records" searches the group's records in a popup; the QR row opens the group's
    // card with the group's values.
    void detailsLeadToRecordsAndTheQrCard()
    {
        ServiceGroup &g = makeGroup("Links", bob, { bob, alice });
        GroupChatInfoPage *page = details(g.id);
        QVERIFY(page);
        tap(page->findRecords()->row());
        QTRY_COMPARE(ui->popups.size(), 1);
        QVERIFY(ui->popups.at(0).fullScreen);
        QVERIFY(qobject_cast<SearchChatDetailsPage *>(ui->popups.at(0).view));
        // cleanup() only empties the popup list, so the view is deleted here, before its entry
        // goes.
        delete ui->popups.at(0).view;
        ui->popups.clear();
        tap(page->qrRow()->row());
        QTRY_VERIFY(nav()->topName().startsWith("/pages/group_qr?"));
        const RouteParams p = AppRouter::parseQuery(nav()->topName().section('?', 1));
        QCOMPARE(AppRouter::first(p, "group_id").value_or(""), g.id);
        QCOMPARE(AppRouter::first(p, "title").value_or(""), QStringLiteral("Links"));
        // The member list belongs to the group's values as well, but is kept out of the route.
        QVERIFY(!p.contains("members"));
    }

    // The chat page's more button of a group chat opens its details.
    void chatPageMoreOpensTheDetails()
    {
        ServiceGroup &g = makeGroup("Chat", bob, { bob, alice });
        detached(
            [](QVariantMap chat) -> QCoro::Task<> {
                // The chat comes in as a parameter for the same reason as in open(): captures
                // would not outlive this statement.
                QCoro::Task<QVariant> t = AppRouter::toChat(std::move(chat));
                co_await std::move(t);
            }({ { "group_id", g.id }, { "user_id", "" }, { "title", "Chat" } }),
            "test", "chat");
        QTRY_VERIFY(AppRouter::isCurrentPage("/pages/chat", false));
        QWidget *more = nullptr;
        // The button is found by its object name, and tried again until the chat page has built
        // it.
        QTRY_VERIFY((more = nav()->topPage()->findChild<QWidget *>("chatMore")));
        tap(more);
        GroupChatInfoPage *page = nullptr;
        QTRY_VERIFY((page = qobject_cast<GroupChatInfoPage *>(nav()->topPage())));
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->group().value("group_id").toString(), g.id);
        // The open chat took the member count from the details.
        QCOMPARE(ChatLogic::getInfo(g.id + "_").value().value("member_count").toInt(), 2);
    }

    // 85 members load 40, 40, 5; removing one steps back a page and the next load adds only the
    // member that moved onto the page asked again.
    void manageMembersPaging()
    {
        // Alice and 84 others make the 85 members.
        QList<qint64> everyone { alice };
        everyone.append(crowd.mid(0, 84));
        ServiceGroup &g = makeGroup("Many", alice, everyone);
        auto *page
            = open<GroupMembersManagePage>("/pages/group_members_manage", { { "group_id", g.id } });
        QTRY_COMPARE(page->members().size(), 40);
        QVERIFY(!page->isLoading());
        QCOMPARE(page->footerText(), lg("Pull up to load more"));
        page->loadMore();
        QTRY_COMPARE(page->members().size(), 80);
        QCOMPARE(page->page(), 2);
        // Remove one from the first page: the page number steps back to 1.
        const QString removed = id(crowd.at(3));
        // A menu's entries have a fixed order the tests rely on: role at 0, mute at 1, removal at
        // 2. Calling an entry's onTap does what choosing it in the menu would.
        QuilMenuEntries entries = page->menuEntries(removed);
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries.at(2)->title.value(), lg("Remove"));
        entries.at(2)->onTap();
        QTRY_COMPARE(ui->openDialogs().size(), 1);
        QCOMPARE(ui->topDialog()->message,
            lg("Are you sure you want to remove this member from the group chat?"));
        ui->pressConfirm();
        QTRY_COMPARE(page->members().size(), 79);
        // After the removal the service's second page holds positions 41 to 80 of 84, and the last
        // of these was number 81 before. Had the page stayed at 2, the next load would ask for
        // page 3, which begins one further on, and that member would never be listed.
        QCOMPARE(page->page(), 1);
        QVERIFY(!g.member(crowd.at(3)));
        // Page 2 again: only the member that moved onto it is new.
        page->loadMore();
        QTRY_COMPARE(page->members().size(), 80);
        QCOMPARE(page->page(), 2);
        // The last page has the remaining four: 80 and 4 make 84.
        page->loadMore();
        QTRY_COMPARE(page->members().size(), 84);
        QCOMPARE(page->footer(), GroupMembersManagePage::Footer::noMore);
        QStringList ids;
        for (const QVariant &m : page->members())
            ids << m.toMap().value("user_id").toString();
        // removeDuplicates() returns how many entries it took out, so 0 means that no member is
        // listed twice.
        QCOMPARE(ids.removeDuplicates(), 0);
        service().clearRequests();
        // Once the end is reached, asking for more must not send a request at all.
        page->loadMore();
        QTest::qWait(100);
        QCOMPARE(service().requestsTo("chat/group_members").size(), 0);
    }

    // A failed page shows "Load failed" and the same page is asked again.
    void manageFailedPageAskedAgain()
    {
        // 51 members: a full page of 40 and a second one with 11.
        QList<qint64> everyone { alice };
        everyone.append(crowd.mid(0, 50));
        ServiceGroup &g = makeGroup("Fails", alice, everyone);
        auto *page
            = open<GroupMembersManagePage>("/pages/group_members_manage", { { "group_id", g.id } });
        QTRY_COMPARE(page->members().size(), 40);
        // The last argument lets the failure answer one request only, so the second try reaches
        // the real list.
        service().script(
            "GET", "chat/group_members", ServiceReply::error(500, QStringLiteral("服务繁忙")), 1);
        page->loadMore();
        QTRY_COMPARE(page->footer(), GroupMembersManagePage::Footer::failed);
        QCOMPARE(page->footerText(), lg("Load failed"));
        QCOMPARE(page->members().size(), 40);
        page->loadMore();
        QTRY_COMPARE(page->members().size(), 51);
        const auto asked = service().requestsTo("chat/group_members");
        // Three requests: page 1, page 2 refused, page 2 again. A page number raised before the
        // answer was in would show up here as a 3.
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked.at(1).param("page"), QStringLiteral("2"));
        QCOMPARE(asked.at(2).param("page"), QStringLiteral("2"));
    }

    // The menu's role and mute changes as the creator; the row and the next menu follow.
    void manageRoleAndMute()
    {
        ServiceGroup &g = makeGroup("Menu", alice, { alice, bob, carol });
        auto *page
            = open<GroupMembersManagePage>("/pages/group_members_manage", { { "group_id", g.id } });
        QTRY_COMPARE(page->members().size(), 3);
        QVERIFY(page->menuEntries(id(alice)).isEmpty()); // the creator's row has none
        QuilMenuEntries e = page->menuEntries(id(bob));
        QCOMPARE(e.at(0)->title.value(), lg("Set as administrator"));
        QCOMPARE(e.at(1)->title.value(), lg("No speech allowed"));
        e.at(0)->onTap();
        QTRY_VERIFY(g.member(bob)->isAdmin);
        QTRY_COMPARE(badgesOf(page, id(bob)), QStringList { lg("Group chat administrator") });
        // The menu is asked for again after the change, to see that its first entry now offers the
        // opposite.
        e = page->menuEntries(id(bob));
        QCOMPARE(e.at(0)->title.value(), lg("Revoke administrator"));
        e.at(1)->onTap();
        QTRY_VERIFY(g.member(bob)->stopChat);
        // The role comes before the mute in the list of badges, and a muted administrator keeps
        // both.
        QTRY_COMPARE(badgesOf(page, id(bob)),
            QStringList({ lg("Group chat administrator"), lg("No speech allowed") }));
        QCOMPARE(page->menuEntries(id(bob)).at(1)->title.value(), lg("Speech allowed"));
        QCOMPARE(badgesOf(page, id(alice)), QStringList { lg("Group chat creator") });
        TestUtil::grab(page, "group_members_manage");
        QTRY_COMPARE(tipsOf(g.id),
            QStringList({ "%name% 将 %member% 设为管理员", "%name% 将 %member% 禁言" }));
    }

    // An administrator acting on another administrator is refused: the service's message, no
    // change on the page or the service.
    void manageRefusedForAnAdministrator()
    {
        ServiceGroup &g = makeGroup("Admins", bob, { bob, alice, carol });
        // Alice and carol have the same rank, and only the creator, bob, stands above them.
        g.member(alice)->isAdmin = true;
        g.member(carol)->isAdmin = true;
        auto *page
            = open<GroupMembersManagePage>("/pages/group_members_manage", { { "group_id", g.id } });
        QTRY_COMPARE(page->members().size(), 3);
        // The menu still offers the entry, so the decision is left to the service.
        page->menuEntries(id(carol)).at(1)->onTap();
        QTRY_COMPARE(ui->toasts.value(0), lg("你没有权限执行此操作"));
        QVERIFY(!g.member(carol)->stopChat);
        QCOMPARE(badgesOf(page, id(carol)), QStringList { lg("Group chat administrator") });
        // The removal endpoint is silent; nothing leaves.
        page->menuEntries(id(carol)).at(2)->onTap();
        QTRY_COMPARE(ui->openDialogs().size(), 1);
        ui->pressConfirm();
        // Counting the request shows that the removal was really asked for before the test checks
        // that nobody left.
        QTRY_COMPARE(service().requestsTo("chat/group_member").size(), 1);
        QTest::qWait(100);
        QCOMPARE(page->members().size(), 3);
        // The one toast is still that of the refused mute.
        QCOMPARE(ui->toasts.size(), 1);
        QVERIFY(tipsOf(g.id).isEmpty());
    }

    // Select mode: who may be ticked, the count on the button, cancel, back refused, removal.
    void manageSelectMode()
    {
        // One member of each kind: the creator, alice herself as administrator, a second
        // administrator and two plain members.
        ServiceGroup &g = makeGroup("Select", bob, { bob, alice, carol, dave, crowd.at(0) });
        g.member(alice)->isAdmin = true;
        g.member(dave)->isAdmin = true;
        auto *page
            = open<GroupMembersManagePage>("/pages/group_members_manage", { { "group_id", g.id } });
        QTRY_COMPARE(page->members().size(), 5);
        tap(page->selectButton());
        QVERIFY(page->isSelectMode());
        QVERIFY(!page->willPop());
        // With nobody ticked there is nothing to remove; the button may show that by either of its
        // two ways of being off.
        QVERIFY(!page->removeButton()->isEnabled() || page->removeButton()->options().disable);
        // Bob created the group; dave is an administrator alice may not act on.
        QVERIFY(!isCheckRow(page, id(bob)));
        QVERIFY(!isCheckRow(page, id(dave)));
        QVERIFY(isCheckRow(page, id(carol)));
        QVERIFY(page->menuEntries(id(bob)).isEmpty());
        // Dave can't be ticked for removal together with others, yet his own menu keeps its three
        // entries.
        QCOMPARE(page->menuEntries(id(dave)).size(), 3);
        tapRow(page, id(carol));
        tapRow(page, id(crowd.at(0)));
        QCOMPARE(page->selected(), QStringList({ id(carol), id(crowd.at(0)) }));
        QCOMPARE(page->removeButton()->text(), lg("Remove") + "(2)");
        TestUtil::grab(page, "group_members_select");
        tap(page->cancelButton());
        QVERIFY(!page->isSelectMode());
        QVERIFY(page->selected().isEmpty());
        tap(page->selectButton());
        // The back action does nothing while selecting.
        const int depth = nav()->depth();
        // maybePop() asks the page's willPop() first and reports false when the page refuses, so
        // the depth stays the same.
        QVERIFY(!nav()->maybePop());
        QCOMPARE(nav()->depth(), depth);
        tapRow(page, id(carol));
        tapRow(page, id(crowd.at(0)));
        tap(page->removeButton());
        QTRY_COMPARE(ui->openDialogs().size(), 1);
        QCOMPARE(ui->topDialog()->message,
            lg("Are you sure you want to remove this members from the group chat?"));
        ui->pressConfirm();
        QTRY_VERIFY(!page->isSelectMode());
        // Five members less the two that were ticked.
        QCOMPARE(page->members().size(), 3);
        QVERIFY(page->selected().isEmpty());
        QVERIFY(!g.member(carol) && !g.member(crowd.at(0)));
        // Removing several sends a single tip with %members% for all of them, not one for each.
        QTRY_COMPARE(tipsOf(g.id), QStringList { "%name% 将 %members% 移出了群聊" });
    }

    // Typing searches on the service; the selection survives.
    void manageSearchKeepsTheSelection()
    {
        ServiceGroup &g = makeGroup("Search", alice, { alice, bob, carol, dave });
        auto *page
            = open<GroupMembersManagePage>("/pages/group_members_manage", { { "group_id", g.id } });
        QTRY_COMPARE(page->members().size(), 4);
        page->setSelectMode(true);
        // Carol is ticked before the search, which will then hide her row.
        page->toggle(id(carol));
        QTest::keyClicks(page->searchBox()->field()->lineEdit(), "bo");
        QVERIFY(page->isLoading());
        QTRY_COMPARE(page->members().size(), 1);
        QVERIFY(!page->isLoading());
        // Only bob is listed now, yet carol stays selected: the selection is kept by id and not by
        // row.
        QCOMPARE(page->selected(), QStringList { id(carol) });
        QCOMPARE(
            service().lastRequest("chat/group_members")->param("keyword"), QStringLiteral("bo"));
        // Each key searches; the last text's answer comes last, and until it is in the page
        // is still loading (an earlier text's answer ending does not end the search).
        const auto last = [](const ServiceRequest &r) { return r.param("keyword") == "boxyz"; };
        // The service's own answer to "boxyz" is held back for 500 ms, so those to "box" and
        // "boxy" arrive before it. If either of them ended the loading, the page would look
        // finished too early.
        service().scriptWhen(
            "GET", "chat/group_members", last, ServiceReply::ownAnswerAfter(500), 1);
        QTest::keyClicks(page->searchBox()->field()->lineEdit(), "xyz");
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page->members().isEmpty());
        QVERIFY(page->noData()->isVisibleTo(page));
        QVERIFY(page->searchBox()->isVisibleTo(page));
    }

    // The group list: badges by role, search, and the search box kept while nothing matches.
    void groupList()
    {
        ServiceGroup &mine = makeGroup("Alpha mine", alice, { alice, bob });
        ServiceGroup &managed = makeGroup("Alpha managed", bob, { bob, alice });
        managed.member(alice)->isAdmin = true;
        makeGroup("Beta plain", bob, { bob, alice });
        auto *page = open<GroupChatsPage>("/pages/group_chat");
        QTRY_VERIFY(!page->isLoading());
        // At least three and not exactly three, because groups from earlier tests are still in the
        // store. The search for "Alpha" below narrows the list to this test's own.
        QVERIFY(page->groups().size() >= 3);
        QCOMPARE(page->footer(), GroupChatsPage::Footer::noMore);
        QTest::keyClicks(page->searchBox()->field()->lineEdit(), "Alpha");
        QTRY_COMPARE(page->groups().size(), 2);
        // The list's data and its model are waited for separately, since the rows are read from
        // the model.
        QTRY_COMPARE(page->model()->rowCount(), 2);
        // Collected by group id, so the check doesn't depend on the order of the list; two entries
        // also show that no id came twice.
        QHash<QString, QStringList> badges;
        for (int row = 0; row < page->model()->rowCount(); ++row) {
            const QModelIndex index = page->model()->index(row);
            QVERIFY(page->view()->visualRect(index).height() > 0);
            badges.insert(
                page->model()->idAt(row), index.data(GroupRowModel::BadgesRole).toStringList());
        }
        QCOMPARE(badges.value(mine.id), QStringList { lg("The group chat I created") });
        QCOMPARE(badges.value(managed.id), QStringList { lg("The group chat I manage") });
        QCOMPARE(badges.size(), 2);
        TestUtil::grab(page, "group_list");
        // Added to the text already there, so the search is for "Alphazzz".
        QTest::keyClicks(page->searchBox()->field()->lineEdit(), "zzz");
        QTRY_VERIFY(page->groups().isEmpty());
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page->noData()->isVisibleTo(page));
        QVERIFY(page->searchBox()->isVisibleTo(page));
        // Back to a match, and a tap opens the group's chat.
        page->searchBox()->field()->lineEdit()->clear();
        QTest::keyClicks(page->searchBox()->field()->lineEdit(), "Beta");
        QTRY_COMPARE(page->model()->rowCount(), 1);
        QTest::mouseClick(page->view()->viewport(), Qt::LeftButton, {}, page->view()->rowCenter(0));
        QTRY_VERIFY(AppRouter::isCurrentPage("/pages/chat", false));
    }

    // 85 groups in pages of 40; a failed page asked again.
    void groupListPaging()
    {
        // Keeps the ids, so the groups can be taken from alice again at the end.
        QList<QString> made;
        // Put straight into the store without makeGroup(), as this list comes from the service and
        // needs no local chat rows.
        for (int i = 0; i < 85; ++i) {
            ServiceGroup g;
            g.title = QStringLiteral("Paged %1").arg(i);
            g.creator = bob;
            ServiceGroup::Member a, b;
            a.userId = bob;
            b.userId = alice;
            // Alice goes in last, which the removal at the end of the test relies on.
            g.members = { a, b };
            made << service().store().addGroup(std::move(g)).id;
        }
        auto *page = open<GroupChatsPage>("/pages/group_chat");
        QTest::keyClicks(page->searchBox()->field()->lineEdit(), "Paged");
        QTRY_COMPARE(page->groups().size(), 40);
        QTRY_VERIFY(!page->isLoading());
        // 85 groups at 40 a page fill two pages and leave 5 for a third.
        QCOMPARE(page->lastPage(), 3);
        // The second page fails once (and only it: another list of the page may be on its way).
        const auto secondPage = [](const ServiceRequest &r) {
            return r.param("page") == "2" && r.param("keyword") == "Paged";
        };
        service().scriptWhen(
            "GET", "chat/group_list", secondPage, ServiceReply::error(500, "x"), 1);
        page->loadMore();
        // It is asked again, by the next loadMore or by the footer coming into view, and arrives.
        QTRY_VERIFY([&] {
            page->loadMore();
            return page->groups().size() >= 80;
        }());
        const auto asks = service().requestsTo("chat/group_list");
        // At least two requests for page 2: the one that failed and the one that brought it.
        QVERIFY(std::count_if(asks.cbegin(), asks.cend(), secondPage) >= 2);
        QTRY_VERIFY([&] {
            page->loadMore();
            return page->groups().size() == 85;
        }());
        QCOMPARE(page->footer(), GroupChatsPage::Footer::noMore);
        // Takes alice, the last member, out of each group, so that 85 groups don't fill her list
        // for the rest of the run.
        for (const QString &gid : made)
            service().store().group(gid)->members.removeLast();
    }
};

// Supplies main() with the application object that widgets need. The class is declared in a source
// file, so its generated moc code is included right after.
QTEST_MAIN(TestContactsGroupPages)
#include "tst_contacts_group_pages.moc"
