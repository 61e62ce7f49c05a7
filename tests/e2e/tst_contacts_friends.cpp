// The friend list and the friend operations end to end: the real sign-in against the local
// service fills the contact table and Global::contactList; each operation runs with its refresh;
// 401s and malformed lists change nothing; a second session sees the first one's changes.
#include "app/app_wiring.h"
#include "contacts/contact_page.h"
#include "contacts/friend_action.h"
#include "foundation/app_router.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "moments/unread/moment_unread_controller.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/log_recorder.h"
#include "support/recording_ui.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using TestDb::rows;

namespace {

// Runs a coroutine to its end from ordinary test code and hands back its result. An exception
// thrown in the task comes out here, which the QVERIFY_THROWS_EXCEPTION checks on updateList() and
// blackList() rely on.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

// Joins one column of the rows in query order, so a single comparison covers values, count and
// order: rows Bob and Carol give "Bob,Carol". No rows give an empty text, and a row without the
// key adds an empty entry.
QString column(const DbRows &r, const char *key)
{
    QStringList out;
    for (const DbRow &row : r)
        out << row.value(QLatin1String(key)).toString();
    return out.join(',');
}

// The counterpart of column() for a list of maps. Since both join the same way, the in-memory list
// and the contact table can be compared with the same expected text.
QString names(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &v : list)
        out << v.toMap().value("name").toString();
    return out.join(',');
}

// The friend operation a row of the operations table is named after.
using Operation = QCoro::Task<> (*)(QVariantMap, FriendAction::Callback);
// The tags in operations_data() are looked up here, so a new row there needs an entry of the same
// name here. All entries share one signature; the lambda captures nothing and therefore converts
// to the plain function pointer.
Operation operationNamed(const QString &name)
{
    static const QHash<QString, Operation> table {
        { "add", &FriendAction::add },
        { "delete", &FriendAction::deleteFriend },
        { "addToBlack", &FriendAction::addToBlack },
        { "removeFromBlack", &FriendAction::removeFromBlack },
        { "top", &FriendAction::top },
        { "cancelTop", &FriendAction::cancelTop },
        { "remind", &FriendAction::remind },
        { "notRemind", &FriendAction::notRemind },
        { "remark",
            [](QVariantMap data, FriendAction::Callback callback) {
                // The editor's order: user_id, name, tag, phone, remark.
                Form form { { "user_id", data.value("user_id") } };
                for (const char *key : { "name", "tag", "phone", "remark" })
                    form.append({ QLatin1String(key), data.value(QLatin1String(key)) });
                return FriendAction::remark(std::move(form), std::move(callback));
            } },
    };
    // An unknown name yields a null pointer, which operations() checks before it calls.
    return table.value(name);
}

// Pins a one-to-one chat in the table, as a chat settings page does after the service agreed.
QCoro::Task<> pinChat(QString chatKey)
{
    // The key is taken by value, so the coroutine keeps its own copy while it is suspended. That
    // matters because operations() starts it detached with a temporary string and does not wait
    // for it.
    DbRow fields = dbFields("is_top", 1);
    DbValues where = dbArgs(chatKey);
    co_await ImDb::update(
        QStringLiteral("chat_list"), std::move(fields), "uuid = ?", std::move(where));
}

} // namespace

// One local service and its four users serve the whole run, while the database directory, the
// navigator and Alice's session are made anew for each test. Qt Test calls init() before and
// cleanup() after every test function and every data row, so each starts signed in as Alice with
// Bob and Carol as friends. Tests change the service's store directly to play the outside world
// and then look at the client's list, table and chats.
class TestContactsFriends : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    // Lives for the whole run. init() empties the toasts and the loading record but not the
    // dialogs, so a test on dialogs has to compare with the count it started from.
    std::unique_ptr<RecordingUi> ui;
    // Replaced for each test; Global::navigatorKey() is pointed at the new one in init().
    std::unique_ptr<MyNavigator> root;
    // The ids the service's store gave the users, read once in initTestCase() and constant from
    // then on.
    qint64 alice = 0, bob = 0, carol = 0, dave = 0;
    // Numbers the database directories: the first test uses contacts_db_1, the next contacts_db_2,
    // so no test sees rows of an earlier one.
    int scratch = 0;
    // How often the 401 hook ran in the current test. Some data tests have a local of the same
    // name for the expected count, hence their this->sessionEnds.
    int sessionEnds = 0;

    LocalService &service() { return svc->service(); }
    static QString id(qint64 v) { return QString::number(v); }
    // Counts since the last clearRequests(), which init() calls before it signs in. The sign-in's
    // own fetch is therefore included, and tests compare with a count taken beforehand or start
    // from 1.
    int listRequests() const { return int(svc->service().requestsTo("friend/list").size()); }
    QString tableNames() { return column(rows("SELECT name FROM contact ORDER BY id"), "name"); }
    QString listNames() { return names(Global::contactList().value()); }

    // The real sign-in, with its background start-up (database, conversation sync, user info,
    // friend list) run to its end. The socket and the moments polling stay off: not tested here.
    void signIn(const QString &username)
    {
        // The password follows the rule of initTestCase(), the user name plus "123", so this works
        // only for the users created there. Password, device id and push token go through the
        // service's encryption; the user name is sent as it is.
        Form form { { "username", username },
            { "password", service().encryptForService(username + "123") },
            { "device_id", service().encryptForService("device-1") },
            { "push_token", service().encryptForService("push-1") } };
        const QVariantMap data = await(Request::post("login", form)).data().toMap();
        QVERIFY(!data.isEmpty());
        await(UserAction::login(data));
        // The start-up goes on after login() has returned. Without this wait a test could begin
        // while the database or the conversation sync is still being set up.
        QTRY_VERIFY(UserAction::initDone);
    }

    // Ends the client's session and puts the request layer back to its start state, so that
    // another user can sign in within the same test. The data on the service stays.
    void signOut()
    {
        await(UserAction::clearLoginInfo());
        Request::resetForTest();
    }

    // A call of another signed-in client of `user`, beside the client under test.
    int callAs(qint64 user, const QByteArray &method, const QString &route,
        const QList<QPair<QString, QString>> &fields = {})
    {
        // Uses a network manager of its own, so the call goes past Request and its hooks and
        // leaves the session of the client under test alone. The result is the HTTP status, or 0
        // if no answer came within the ten seconds.
        QNetworkAccessManager nam;
        QNetworkRequest req(service().apiUrl(route));
        req.setSslConfiguration(svc->sslConfiguration());
        // A fresh session is opened directly in the store for each call, so no password sign-in is
        // needed and the user's other sessions are not reused.
        req.setRawHeader("Authorization",
            "Bearer " + service().store().openSession(user, {}, {}).token.toUtf8());
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &f : fields) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                QStringLiteral("form-data; name=\"%1\"").arg(f.first));
            part.setBody(f.second.toUtf8());
            multi->append(part);
        }
        std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(req, method, multi));
        // The body must exist until the request has been sent, so the reply becomes its owner and
        // both go together. The reply in turn is declared after the manager and is thus destroyed
        // before it.
        multi->setParent(reply.get());
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        // If the reply had already finished before the spy was attached, its signal would be
        // missed and the wait would run for the full ten seconds.
        if (!reply->isFinished())
            done.wait(10000);
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    void addChatRow(qint64 peer, const QString &title)
    {
        // A one-to-one chat is keyed by an underscore and the peer's id, with an empty group_id.
        // The row starts unpinned and with reminders on, so a later is_top of 1 or remind of 0 can
        // only come from the code under test or a callback.
        await(ImDb::insert("chat_list",
            { { "uuid", "_" + id(peer) }, { "user_id", id(peer) }, { "group_id", "" },
                { "title", title }, { "chat_type", "chat" }, { "is_top", 0 }, { "remind", 1 },
                { "updated_at", "2024-01-01 00:00:00" } }));
    }

    DbRow chatRow(qint64 peer)
    {
        // Without a matching row this gives an empty DbRow, whose values read as empty text or 0.
        // A check for 0 alone therefore does not prove that the row exists.
        return rows("SELECT * FROM chat_list WHERE uuid = ?", { "_" + id(peer) }).value(0);
    }

private slots:
    void initTestCase()
    {
        LogRecorder::install();
        LocalStorage::useSettingsFile(TestUtil::scratchDir("contacts_friends") + "/prefs.ini");
        // One hour, far longer than the run, so no poll falls into a test.
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
        // A short delay keeps the QTRY checks on the chat list quick.
        ImMessageAction::chatListRefreshDelayMs = 10;
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        // A failure here makes Qt Test skip all test functions, as none of them can work without
        // the service.
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        for (const char *name : { "alice", "bob", "carol", "dave" }) {
            ServiceUser u;
            u.username = QString::fromLatin1(name);
            u.password = u.username + "123";
            u.name = u.username.at(0).toUpper() + u.username.mid(1);
            // The number comes from the store's size before the user is added: for Bob one user is
            // there, so 1 + 1 gives "13800000002", the phone signInFillsTheTableAndTheList()
            // expects. Changing the order of the names changes the numbers.
            u.phone = "1380000000" + QString::number(service().store().users().size() + 1);
            service().addUser(std::move(u));
        }
        alice = service().store().userByLogin("alice")->id;
        bob = service().store().userByLogin("bob")->id;
        carol = service().store().userByLogin("carol")->id;
        dave = service().store().userByLogin("dave")->id;
        // Alice starts with two friends, and Dave stays without any, which makes him the one to
        // add and the one whose own list is empty.
        service().store().makeFriends(alice, bob);
        service().store().makeFriends(alice, carol);
        ui = std::make_unique<RecordingUi>();
    }

    void init()
    {
        // The directory is chosen before the sign-in, because the sign-in's start-up opens the
        // database.
        ImDb::useDirectory(TestUtil::scratchDir(QStringLiteral("contacts_db_%1").arg(++scratch)));
        Request::resetForTest();
        AppWiring::install();
        auto &h = UserAction::hooks();
        // The overrides come after AppWiring::install(), so they hold whatever hooks it has set.
        h.startSocket = [] {};
        h.startMomentPolling = [] {};
        sessionEnds = 0;
        // The 401 rule asks for the session's end; recorded here, so that what the friend code
        // itself did (or did not do) stays visible.
        Request::hooks().sessionEndedBy401 = [this]() -> QCoro::Task<> {
            ++sessionEnds;
            co_return;
        };
        AppRouter::setUp();
        AppRouter::pathList().clear();
        root = std::make_unique<MyNavigator>();
        Global::navigatorKey() = root.get();
        root->pushNamed("/", RouteTransition::none);
        // Scripts and the request record are emptied before the sign-in, so that it gets real
        // answers and its requests are the first ones counted.
        service().clearScripts();
        service().clearRequests();
        ui->toasts.clear();
        ui->loadingShown.clear();
        signIn("alice");
        // The friend list may arrive after the sign-in is done. Waiting for it keeps the start-up
        // sync from running into a test's own scripts and request counts.
        QTRY_COMPARE(listNames(), QStringLiteral("Bob,Carol"));
    }

    void cleanup()
    {
        ChatLogic::resetForTest();
        // A test may end signed in, signed out or as another user; either sign of a session is
        // enough to clear it.
        if (Global::isLogin() || UserAction::token())
            signOut();
        root.reset();
        service().clearScripts();
        // Back to the friendships the tests start from.
        auto &store = service().store();
        // A link belongs to one direction, Alice's view of Bob being another entry than Bob's view
        // of Alice. All 12 ordered pairs are reset, which also drops pins, remarks and black
        // marks, before the two starting friendships are made again.
        for (qint64 a : { alice, bob, carol, dave }) {
            for (qint64 b : { alice, bob, carol, dave }) {
                if (a != b)
                    store.friendLink(a, b) = ServiceFriendLink();
            }
        }
        store.makeFriends(alice, bob);
        store.makeFriends(alice, carol);
        store.user(bob)->name = "Bob";
    }

    void cleanupTestCase()
    {
        UserAction::resetHooks();
        ui.reset();
        svc.reset();
    }

    void signInFillsTheTableAndTheList()
    {
        // Exactly one fetch belongs to a sign-in; a second would mean that two start-up steps each
        // ask for the list.
        QCOMPARE(listRequests(), 1);
        const QVariantList list = Global::contactList().value();
        QCOMPARE(list.size(), 2);
        // Exactly the six keys, as text: the service's numeric ids read as their digits.
        QCOMPARE(list[0].toMap(),
            (QVariantMap { { "user_id", id(bob) }, { "name", "Bob" }, { "username", "bob" },
                { "user_nick", "" }, { "avatar", "" }, { "phone", "13800000002" } }));
        QCOMPARE(column(rows("SELECT user_id FROM contact ORDER BY id"), "user_id"),
            id(bob) + "," + id(carol));
        QCOMPARE(tableNames(), QStringLiteral("Bob,Carol"));
        // The owner is kept as the id's text. The fallback text makes an unset owner show up as a
        // readable mismatch.
        QCOMPARE(FriendAction::contactListOwner.value_or("<none>"), id(alice));

        // Nothing changed on the service: the list compares equal and the table stays as it is.
        const QString rowIds = column(rows("SELECT id FROM contact ORDER BY id"), "id");
        // The names alone could not tell an untouched table from one rewritten with the same
        // people, so the row ids are compared as well. The request count going to 2 shows that the
        // sync really asked, while the spy shows that nobody was notified.
        QSignalSpy notified(&Global::contactList(), &NotifierBase::changed);
        await(FriendAction::updateList());
        QCOMPARE(listRequests(), 2);
        QCOMPARE(notified.size(), 0);
        QCOMPARE(column(rows("SELECT id FROM contact ORDER BY id"), "id"), rowIds);

        // Logout forgets the owner, the list and the rows.
        signOut();
        QVERIFY(!FriendAction::contactListOwner);
        QVERIFY(Global::contactList().value().isEmpty());
    }

    void aChangedFriendRewritesTheTableAndItsChat()
    {
        // Two chats are needed: Bob's must follow his new name, while Dave's must keep its title
        // because he is not in the friend list.
        addChatRow(bob, "Bob");
        addChatRow(dave, "Dave, no friend");
        service().store().user(bob)->name = "Robert";
        service().store().user(bob)->avatar = "https://example.com/r.png";
        QSignalSpy notified(&Global::contactList(), &NotifierBase::changed);
        await(FriendAction::updateList());
        // Name and avatar changed together, yet the list is set once and so notifies once.
        QCOMPARE(notified.size(), 1);
        QCOMPARE(listNames(), QStringLiteral("Robert,Carol"));
        QCOMPARE(tableNames(), QStringLiteral("Robert,Carol"));
        // The chat row may be written after updateList() has returned, so the title is polled for.
        QTRY_COMPARE(chatRow(bob).value("title").toString(), QStringLiteral("Robert"));
        QCOMPARE(
            chatRow(bob).value("avatar").toString(), QStringLiteral("https://example.com/r.png"));
        QCOMPARE(chatRow(dave).value("title").toString(), QStringLiteral("Dave, no friend"));
        // A friend without a chat gets none.
        QCOMPARE(TestDb::countOf("SELECT COUNT(*) AS n FROM chat_list"), 2);
    }

    void concurrentSyncsShareOneRequest()
    {
        const int before = listRequests();
        // A QCoro task starts running when it is called, not when it is awaited. The first request
        // is therefore under way when the second call comes, and the second joins it instead of
        // sending its own.
        QCoro::Task<> first = FriendAction::updateList();
        QCoro::Task<> second = FriendAction::updateList();
        QCoro::Task<> third = FriendAction::ensureListLoaded(); // in memory: no request at all
        await(std::move(first));
        await(std::move(second));
        await(std::move(third));
        QCOMPARE(listRequests(), before + 1);
        // The sharing ends with the request: a call made after it has finished asks the service
        // again.
        await(FriendAction::updateList());
        QCOMPARE(listRequests(), before + 2);
    }

    void ensureListLoadedPrefersMemoryThenTheTable()
    {
        const int before = listRequests();
        await(FriendAction::ensureListLoaded());
        QCOMPARE(listRequests(), before);

        Global::contactList().set({}); // memory gone: the table serves
        await(FriendAction::ensureListLoaded());
        QCOMPARE(listRequests(), before);
        QCOMPARE(listNames(), QStringLiteral("Bob,Carol"));

        Global::contactList().set({});
        // With memory and table both empty the service is the last source left. The answer is also
        // written back, as the check of the table's names below shows.
        await(ImDb::deleteWhere("contact"));
        await(FriendAction::ensureListLoaded()); // nothing stored: the service serves
        QCOMPARE(listRequests(), before + 1);
        QCOMPARE(listNames(), QStringLiteral("Bob,Carol"));
        QCOMPARE(tableNames(), QStringLiteral("Bob,Carol"));
    }

    void emptyAnswerEmptiesTheList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty list") << QByteArray(R"({"status":"success","data":[]})");
        QTest::newRow("no data") << QByteArray(R"({"status":"success"})");
        QTest::newRow("null data") << QByteArray(R"({"status":"success","data":null})");
    }

    void emptyAnswerEmptiesTheList()
    {
        QFETCH(QByteArray, body);
        // Alice still has two friends in the store, so an empty result can only come from the
        // scripted body. An empty list, a missing "data" and a null "data" all count as a valid
        // answer meaning no friends.
        service().script("GET", "friend/list", ServiceReply::raw(200, body, "application/json"));
        await(FriendAction::updateList());
        QVERIFY(Global::contactList().value().isEmpty());
        QCOMPARE(TestDb::countOf("SELECT COUNT(*) AS n FROM contact"), 0);
    }

    void refusedOrMalformedListsChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("sessionEnds");
        // A well-formed entry placed before a broken one. If entries were taken over one by one,
        // "Zed" would reach the list or the table before the error was noticed, so the whole
        // answer has to be checked first.
        const QByteArray friendItem = R"({"user_id":1,"name":"Zed"})";
        QTest::newRow("401") << QByteArray(
            R"({"status":"error","code":401,"message":"Please login"})")
                             << 401 << 1;
        QTest::newRow("data is a map")
            << QByteArray(R"({"status":"success","data":{"user_id":1}})") << 200 << 0;
        QTest::newRow("data is a text")
            << QByteArray(R"({"status":"success","data":"friends"})") << 200 << 0;
        QTest::newRow("an item is no map, after a good one")
            << QByteArray(R"({"status":"success","data":[)" + friendItem + R"(,5]})") << 200 << 0;
        QTest::newRow("500") << QByteArray(R"({"status":"error","message":"busy"})") << 500 << 0;
    }

    void refusedOrMalformedListsChangeNothing()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(int, sessionEnds);
        // Gives Bob a chat, so that a bad answer which still touched chat titles would be noticed.
        addChatRow(bob, "Bob");
        const QString rowIds = column(rows("SELECT id FROM contact ORDER BY id"), "id");
        const QVariantList before = Global::contactList().value();
        QSignalSpy notified(&Global::contactList(), &NotifierBase::changed);
        service().script("GET", "friend/list", ServiceReply::raw(status, body, "application/json"));
        // Unlike the friend operations, updateList() passes its failure on to the caller.
        QVERIFY_THROWS_EXCEPTION(std::exception, await(FriendAction::updateList()));
        QCOMPARE(this->sessionEnds, sessionEnds);
        QCOMPARE(notified.size(), 0);
        QCOMPARE(Global::contactList().value(), before);
        QCOMPARE(column(rows("SELECT id FROM contact ORDER BY id"), "id"), rowIds);
        QCOMPARE(tableNames(), QStringLiteral("Bob,Carol"));
        // Proving that nothing happens needs a fixed wait, since a QTRY check would pass at once,
        // before a late write could show.
        QTest::qWait(30);
        QCOMPARE(chatRow(bob).value("title").toString(), QStringLiteral("Bob"));
        // The friend list is fetched without a toast.
        QCOMPARE(ui->toasts, QStringList());
    }

    void operations_data()
    {
        QTest::addColumn<QVariant>("userId"); // of the data map
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("refresh"); // "list", "chats" or "none"
        QTest::addColumn<QString>("friendsAfter");
        // The id comes as text in some rows and as a number in others; both must lead to the same
        // route.
        const QVariant bobText = id(bob);
        const QVariant bobNumber = bob; // as the service's maps carry it
        QTest::newRow("add") << QVariant(id(dave)) << "POST friend/add"
                             << "list"
                             << "Bob,Carol,Dave";
        QTest::newRow("delete") << bobNumber << "DELETE friend/delete/" + id(bob) << "list"
                                << "Carol";
        // A blacklisted friend is still linked on the service but no longer listed, so the sync
        // leaves only Carol.
        QTest::newRow("addToBlack") << bobText << "PUT friend/black/" + id(bob) << "list"
                                    << "Carol";
        QTest::newRow("removeFromBlack") << bobText << "PUT friend/black_out/" + id(bob) << "list"
                                         << "Bob,Carol";
        // For "chats" the chat list is reloaded and no friend/list request is sent, so the friends
        // stay as they were.
        QTest::newRow("top") << bobNumber << "PUT friend/top/" + id(bob) << "chats"
                             << "Bob,Carol";
        QTest::newRow("cancelTop") << bobText << "PUT friend/cancel_top/" + id(bob) << "chats"
                                   << "Bob,Carol";
        QTest::newRow("remind") << bobText << "PUT friend/remind/" + id(bob) << "chats"
                                << "Bob,Carol";
        QTest::newRow("notRemind") << bobText << "PUT friend/cancel_remind/" + id(bob) << "chats"
                                   << "Bob,Carol";
        // The remark triggers no refresh of its own, so Bob keeps his old name here until the
        // explicit sync at the end of operations().
        QTest::newRow("remark") << bobText << "POST friend/remark"
                                << "none"
                                << "Bob,Carol";
    }

    void operations()
    {
        QFETCH(QVariant, userId);
        QFETCH(QString, request);
        QFETCH(QString, refresh);
        QFETCH(QString, friendsAfter);
        // Set in the store after init() has signed in, so the client still lists Bob. The
        // operation has to clear the mark for the following sync to return him.
        if (QTest::currentDataTag() == QLatin1String("removeFromBlack"))
            service().store().friendLink(alice, bob).isBlack = true;
        addChatRow(bob, "Bob");

        QStringList events;
        connect(&service(), &LocalService::requestReceived, this, [&](const ServiceRequest &r) {
            events << QString::fromLatin1(r.method) + " " + r.route;
        });
        QVariantMap data { { "user_id", userId } };
        if (QTest::currentDataTag() == QLatin1String("remark"))
            data.insert(
                { { "name", "Bobby" }, { "tag", "t" }, { "phone", "139" }, { "remark", "r" } });
        // The callback moves the chat summary, as the chat settings do; the reload shows it.
        auto callback = [&] {
            events << "callback";
            // The write is started and not awaited, as the callback is a plain function. The
            // reload after it must still show the pin.
            detached(pinChat("_" + id(bob)), "test", "pin");
        };
        const Operation operation = operationNamed(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(operation);
        await(operation(data, callback));
        // The handler writes into a local variable, and the remark case sends another sync further
        // down. Disconnecting here keeps the record to the operation itself.
        disconnect(&service(), &LocalService::requestReceived, this, nullptr);

        QCOMPARE(ui->loadingShown.size(), 1);
        QVERIFY(!ui->loadingVisible);
        // The order is part of the check: request, callback, then refresh. A delete gives its
        // DELETE request, "callback" and "GET friend/list"; a pin gives only the first two.
        QStringList expected { request, "callback" };
        if (refresh == "list")
            expected << "GET friend/list";
        QCOMPARE(events, expected);
        QCOMPARE(listNames(), friendsAfter);
        QCOMPARE(tableNames(), friendsAfter);
        if (refresh == "chats") {
            // The chat list was reloaded after the callback: it shows the pin it wrote.
            QTRY_VERIFY(std::any_of(Global::chatList().value().cbegin(),
                Global::chatList().value().cend(), [&](const QVariant &c) {
                    return c.toMap().value("uuid") == "_" + id(bob)
                        && c.toMap().value("is_top").toInt() == 1;
                }));
        }

        // The service keeps the change for Alice, so her next sync (and Bob's) shows it.
        const ServiceFriendLink &link = service().store().friendLink(alice, bob);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // The other direction is looked at here, because adding and deleting a friend change both
        // sides, whereas pins, black marks and remarks belong to Alice's link alone.
        if (tag == "add")
            QVERIFY(service().store().friendLink(dave, alice).isFriend);
        if (tag == "delete")
            QVERIFY(!service().store().friendLink(bob, alice).isFriend);
        if (tag == "addToBlack")
            QVERIFY(link.isBlack);
        if (tag == "removeFromBlack")
            QVERIFY(!link.isBlack);
        if (tag == "top")
            QVERIFY(link.isTop);
        if (tag == "notRemind")
            QVERIFY(!link.remind);
        if (tag == "remark") {
            QCOMPARE(link.remarkName, QStringLiteral("Bobby"));
            QCOMPARE(link.remarkPhone, QStringLiteral("139"));
            QCOMPARE(service().lastRequest("friend/remark")->fieldNames(),
                (QStringList { "user_id", "name", "tag", "phone", "remark" }));
            // Only this sync brings the remark in: "Bobby" takes the place of the name, and Bob's
            // own name moves to user_nick.
            await(FriendAction::updateList());
            QCOMPARE(listNames(), QStringLiteral("Bobby,Carol"));
            QCOMPARE(
                Global::contactList().value().value(0).toMap().value("user_nick"), QVariant("Bob"));
        }
    }

    void failedOperationsRunNoCallback_data()
    {
        QTest::addColumn<QVariant>("userId");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("sessionEnds");
        // The next rows differ in how the user is told: a plain error gives a toast, one of type
        // "alert" gives a dialog, and a 401 gives neither but asks for the end of the session.
        QTest::newRow("500 with a message")
            << QVariant(id(bob)) << 500 << QByteArray(R"({"status":"error","message":"Not now"})")
            << "Not now"
            << "" << 1 << 0;
        QTest::newRow("alert body")
            << QVariant(id(bob)) << 400
            << QByteArray(R"({"status":"error","message":"Blocked by the service","type":"alert"})")
            << ""
            << "Blocked by the service" << 1 << 0;
        QTest::newRow("401") << QVariant(id(
            bob)) << 401 << QByteArray(R"({"status":"error","code":401,"message":"Please login"})")
                             << ""
                             << "" << 1 << 1;
        // A boolean is not accepted as an id, and the operation stops before anything is sent,
        // hence 0 requests. The scripted answer of this row and the next is never used.
        QTest::newRow("user_id is no id") << QVariant(true) << 200 << QByteArray("{}") << ""
                                          << "" << 0 << 0;
        QTest::newRow("no user_id") << QVariant() << 200 << QByteArray("{}") << ""
                                    << "" << 0 << 0;
    }

    void failedOperationsRunNoCallback()
    {
        QFETCH(QVariant, userId);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, toast);
        QFETCH(QString, dialog);
        QFETCH(int, requests);
        QFETCH(int, sessionEnds);
        const QString route = "friend/delete/" + id(bob);
        service().script("DELETE", route, ServiceReply::raw(status, body, "application/json"));
        const int dialogsBefore = int(ui->dialogs.size());
        const int listBefore = listRequests();
        // Empties the log record, so the count of failure lines below covers this row alone.
        LogRecorder::take();
        bool called = false;
        QVariantMap data;
        // An invalid QVariant stands for the missing key: the entry is left out instead of being
        // added with an empty value.
        if (userId.isValid())
            data.insert("user_id", userId);
        // The await returns normally in every row. The operation handles its failure itself, so a
        // caller learns of it only through the callback that does not run.
        await(FriendAction::deleteFriend(data, [&] { called = true; }));

        QVERIFY(!called);
        QVERIFY(!ui->loadingVisible);
        QCOMPARE(int(service().requestsTo(route).size()), requests);
        QCOMPARE(listRequests(), listBefore); // no sync
        QCOMPARE(this->sessionEnds, sessionEnds);
        QCOMPARE(listNames(), QStringLiteral("Bob,Carol"));
        QCOMPARE(tableNames(), QStringLiteral("Bob,Carol"));
        QCOMPARE(ui->toasts, toast.isEmpty() ? QStringList() : QStringList { toast });
        if (dialog.isEmpty()) {
            QCOMPARE(int(ui->dialogs.size()), dialogsBefore);
        } else {
            QCOMPARE(int(ui->dialogs.size()), dialogsBefore + 1);
            QCOMPARE(ui->dialogs.last().message, dialog);
        }
        QCOMPARE(LogRecorder::count("==============[api/friend_action]:删除联系人失败"), 1);
        // The scripted answer took the place of the real deletion, so the friendship on the
        // service is unchanged too.
        QVERIFY(service().store().friendLink(alice, bob).isFriend);
    }

    void aFailingCallbackTakesTheFailurePath()
    {
        const int before = listRequests();
        LogRecorder::take();
        // The callback runs after the service has agreed, so Dave is already added there when it
        // throws. The operation then treats the whole call as failed: the loading indicator goes
        // away, the exception's text is logged and no sync follows.
        await(FriendAction::add(
            { { "user_id", id(dave) } }, [] { throw std::runtime_error("callback broke"); }));
        QVERIFY(!ui->loadingVisible);
        QCOMPARE(listRequests(), before);
        QCOMPARE(LogRecorder::count("==============[api/friend_action]:添加联系人失败"), 1);
        QCOMPARE(LogRecorder::count("callback broke"), 1);
    }

    void idsTravelAsOneSegment()
    {
        await(FriendAction::top({ { "user_id", "1/../2" } }, {}));
        // The slashes are sent as %2F. Left as they are, "1/../2" would be resolved like a path
        // and could address user 2 instead. The empty callback shows that one is not required.
        QCOMPARE(service().lastRequest()->route, QStringLiteral("friend/top/1%2F..%2F2"));
    }

    void blackListAnswersWithoutAToast()
    {
        // Dave is no friend of Alice, so the black list depends on the mark alone and not on a
        // friendship.
        service().store().friendLink(alice, dave).isBlack = true;
        const ResponseMap answer = await(FriendAction::blackList());
        const QVariantList list = answer.data().toList();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].toMap().value("name").toString(), QStringLiteral("Dave"));
        service().script("GET", "friend/black_list", ServiceReply::error(500, "busy"));
        // A failure reaches the caller as an exception and shows no message, unlike a failed
        // operation, which puts the service's message into a toast.
        QVERIFY_THROWS_EXCEPTION(std::exception, await(FriendAction::blackList()));
        QCOMPARE(ui->toasts, QStringList());
    }

    void anOpenChatHandsItsPeerInfoOver()
    {
        addChatRow(bob, "Bob");
        // The service now differs from the local chat row in title, pin and reminder, so each of
        // the three shows by itself whether it was carried over.
        auto &link = service().store().friendLink(alice, bob);
        link.isTop = true;
        link.remind = false;
        link.remarkName = "Bobby";
        service().store().user(bob)->bio = "Trains";
        // The reference is taken before the chat opens, to check that the peer's info arrives in
        // this same notifier and not in a new one.
        Notifier<QVariantMap> &cached = Global::chatUserInfo("user_" + id(bob));
        const int before = listRequests();

        ChatLogic::init("page", { { "user_id", id(bob) }, { "group_id", "" } });
        const QString key = "_" + id(bob);
        // init() returns before the peer's info has been fetched, so the title is polled for. The
        // remark "Bobby" wins over the name Bob.
        QTRY_COMPARE(
            ChatLogic::getInfo(key).value().value("title").toString(), QStringLiteral("Bobby"));
        const QVariantMap info = ChatLogic::getInfo(key).value();
        QCOMPARE(info.value("is_top"), QVariant(true));
        QCOMPARE(info.value("remind"), QVariant(false));
        QCOMPARE(info.value("bio").toString(), QStringLiteral("Trains"));
        QCOMPARE(cached.value().value("user_id"), QVariant(id(bob)));
        // The info is also stored in chat_user and written to the chat row; either may come later
        // than the open chat's own state.
        QTRY_COMPARE(rows("SELECT name, bio FROM chat_user WHERE user_id = ?", { id(bob) })
                         .value(0)
                         .value("bio")
                         .toString(),
            QStringLiteral("Trains"));
        QTRY_COMPARE(chatRow(bob).value("title").toString(), QStringLiteral("Bobby"));
        QCOMPARE(chatRow(bob).value("is_top").toInt(), 1);
        QCOMPARE(chatRow(bob).value("remind").toInt(), 0);
        // The friend list follows (the remark renamed Bob there too).
        QTRY_COMPARE(listNames(), QStringLiteral("Bobby,Carol"));
        QVERIFY(listRequests() > before);

        // Only the boolean true counts as on; a map without id is stored but reaches no chat.
        await(FriendAction::updateUserInfo(
            { { "id", bob }, { "name", "Bobby" }, { "is_top", 1 }, { "remind", true } }));
        // The pin was 1 before. The number 1 in the map is not the boolean true, so it turns the
        // pin off, while the true for remind turns 0 into 1.
        QCOMPARE(chatRow(bob).value("is_top").toInt(), 0);
        QCOMPARE(chatRow(bob).value("remind").toInt(), 1);
        // This map carries user_id but no id. The name lands in chat_user, and the open chat with
        // Bob keeps its title.
        await(FriendAction::updateUserInfo({ { "user_id", carol }, { "name", "Caz" } }));
        QCOMPARE(rows("SELECT name FROM chat_user WHERE user_id = ?", { id(carol) })
                     .value(0)
                     .value("name")
                     .toString(),
            QStringLiteral("Caz"));
        QCOMPARE(
            ChatLogic::getInfo(key).value().value("title").toString(), QStringLiteral("Bobby"));
    }

    void twoSessionsSeeEachOthersChanges()
    {
        // Bob, on a client of his own, unfriends Alice: her next sync no longer lists him.
        QCOMPARE(callAs(bob, "DELETE", "friend/delete/" + id(alice)), 200);
        await(FriendAction::updateList());
        QCOMPARE(listNames(), QStringLiteral("Carol"));

        // Alice adds Dave and renames Carol for herself; then Dave signs in on this client.
        await(FriendAction::add({ { "user_id", id(dave) } }, {}));
        await(FriendAction::remark(Form { { "user_id", id(carol) }, { "name", "Caz" } }, {}));
        await(FriendAction::updateList());
        // Bob is gone, Carol appears under Alice's remark and Dave is new, all from one sync.
        QCOMPARE(listNames(), QStringLiteral("Caz,Dave"));

        signOut();
        QVERIFY(Global::contactList().value().isEmpty());
        signIn("dave");
        // Alice's adding made the friendship for both sides, so Dave sees her without doing
        // anything. The owner check below shows that table and list now belong to his session.
        QTRY_COMPARE(listNames(), QStringLiteral("Alice"));
        QCOMPARE(tableNames(), QStringLiteral("Alice"));
        QCOMPARE(FriendAction::contactListOwner.value_or("<none>"), id(dave));

        // Carol's own list still names Alice as Alice: a remark is the remarker's alone.
        signOut();
        signIn("carol");
        QTRY_COMPARE(listNames(), QStringLiteral("Alice"));
    }

    // Bob changes his friendship with Alice on his own client; no notice reaches hers. Her
    // Contacts tab shows the change each time she looks at it.
    void theContactsTabFollowsTheOtherSide()
    {
        // Starts on another tab, so that the later switch to "contact" is a real change the page
        // can react to.
        AppRouter::tabPageName().set(QStringLiteral("index"));
        ContactPage page;
        QTRY_COMPARE(listNames(), QStringLiteral("Bob,Carol"));
        QCOMPARE(callAs(bob, "DELETE", "friend/delete/" + id(alice)), 200);
        AppRouter::tabPageName().set(QStringLiteral("contact"));
        // No code here calls updateList(); the switch of the tab alone must have caused the sync.
        QTRY_COMPARE(listNames(), QStringLiteral("Carol"));
        QCOMPARE(callAs(bob, "POST", "friend/add", { { "user_id", id(alice) } }), 200);
        // The tab is already "contact", so she has to leave it before she can enter it again.
        AppRouter::tabPageName().set(QStringLiteral("me"));
        AppRouter::tabPageName().set(QStringLiteral("contact"));
        QTRY_COMPARE(listNames(), QStringLiteral("Bob,Carol"));
        QCOMPARE(tableNames(), QStringLiteral("Bob,Carol"));
    }

    void aSyncThatOutlivesItsSessionWritesNothing()
    {
        // The slow answer is scripted for one request only. The stale sync uses it up, and Dave's
        // sign-in sync gets the service's real answer. If the stale one were written, "Stale"
        // would show up in his list.
        service().script("GET", "friend/list",
            ServiceReply::ok(ServiceJson::array({ { { "user_id", alice }, { "name", "Stale" } } }))
                .after(300),
            1);
        // The request goes out at once, still under Alice's session, and is left open while she
        // signs out and Dave signs in.
        QCoro::Task<> stale = FriendAction::updateList();
        signOut();
        signIn("dave"); // Dave's own sign-in sync runs beside the stale one, not joined to it
        // The old sync ends with an exception instead of a result, as its session is over.
        QVERIFY_THROWS_EXCEPTION(std::exception, await(std::move(stale)));
        QTRY_COMPARE(listNames(), QStringLiteral(""));
        // Dave has no friends, so his list is empty from the start and the check above can pass at
        // once. The pause and the second look catch a write that comes late.
        QTest::qWait(50);
        QCOMPARE(listNames(), QStringLiteral(""));
        QCOMPARE(TestDb::countOf("SELECT COUNT(*) AS n FROM contact"), 0);
        // An empty list has an owner too: it is known to be Dave's, not merely unset.
        QCOMPARE(FriendAction::contactListOwner.value_or("<none>"), id(dave));
    }
};

// Supplies main() with an application object and runs the private slots in the order of their
// declaration. The moc output is included below because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_MAIN(TestContactsFriends)
#include "tst_contacts_friends.moc"
