// The conversation and history sync against the local service's REST answers (scripted where a
// test needs an exact page), stored into a real database.
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/quil_encrypt.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/chat_message_rows.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/message_batcher.h"
#include "messaging/messaging_hooks.h"
#include "messaging/model/message_model.h"
#include "messaging/socket/socket_service.h"
#include "service/service_crypto.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Lets an ordinary test slot use a coroutine's result at once. The task is moved because QCoro
// tasks cannot be copied; with T void it simply returns after the wait.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

using TestDb::rows;

// Makes a message entry as the service lists it in a history page. An empty sender stands for the
// signed-in user's own message, and an empty peer is used for group messages, whose group_id the
// test then sets itself.
ServiceJson text(int id, const QString &uuid, const QString &sender, const QString &peer = "9")
{
    ServiceJson e = ServiceJson::object();
    e["id"] = id;
    e["uuid"] = uuid.toStdString();
    e["type"] = "text";
    e["data"] = ("text " + uuid).toStdString();
    e["user_id"] = peer.toStdString();
    e["group_id"] = "";
    e["send_user_id"] = sender.toStdString();
    // The minute is id % 60, so id 1000 gives 10:40:00 and 961 gives 10:01:00. Times follow the
    // ids only within such a run: 960 gives 10:00:00 but 959 gives 10:59:00.
    e["time"]
        = QStringLiteral("2024-05-01 10:%1:00").arg(id % 60, 2, 10, QLatin1Char('0')).toStdString();
    e["status"] = 2;
    e["user"] = ServiceJson { { "name", sender.isEmpty() ? "Me" : "Nine" }, { "avatar", "" } };
    return e;
}

// Makes a history entry that is no message itself but reports on the one named by uuid; the tests
// use the kinds "recall" and "read".
ServiceJson receipt(const QString &uuid, const char *kind)
{
    return ServiceJson { { "type", "response" }, { "uuid", uuid.toStdString() }, { "data", kind } };
}

} // namespace

// Runs the client's sync code against one local service shared by the whole class. Before every
// test and every data row, init() clears scripts and recorded requests, moves to a new database
// and signs "me" in again. A test then scripts the "chat/message" answer, awaits the sync and
// checks the database rows and the requests the service recorded.
class TestOfflineSync : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    // Points at the user held by the service's store and is not owned here. It has to stay valid
    // when a test adds a second user, because that test signs "me" in again afterwards.
    ServiceUser *me = nullptr;
    // Raised before use, so the first database is named offline_sync_1 and no two runs of init()
    // share one.
    int scratch = 0;

    // Dereferences svc, so it may be called only once initTestCase() has created the fixture.
    LocalService &service() { return svc->service(); }

    // Packs the entries the way the client expects them: a JSON array, encrypted into an envelope
    // with the public key of "me". An answer made here therefore suits only a client signed in as
    // that user. An empty list still gives a proper envelope, holding "[]".
    ServiceReply answer(const QList<ServiceJson> &entries)
    {
        ServiceJson list = ServiceJson::array();
        for (const ServiceJson &e : entries)
            list.push_back(e);
        const QByteArray env = ServiceCrypto::encodeEnvelope(
            service().store().keysOf(*me).publicPem, QByteArray::fromStdString(list.dump()));
        return ServiceReply::ok(ServiceJson::parse(env.toStdString()));
    }

    void signIn(const ServiceUser &user) { svc->signInClient(user); }

    // Counts what the service has recorded since init() last cleared its requests, for
    // conversations and history pages alike, as both ask "chat/message".
    int syncRequests() { return int(service().requestsTo("chat/message").size()); }

private slots:
    void initTestCase()
    {
        // Comes before the first sign-in, so that whatever the client writes to its settings goes
        // to a scratch file and not to the user's own.
        LocalStorage::useSettingsFile(TestUtil::scratchDir("offline_sync") + "/prefs.ini");
        LocalService::Options options;
        // A short key keeps the key generation quick; the tests need working encryption, not
        // strength.
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        me = &service().addUser("me", "pw", "Me");
        // No socket is wanted here: incoming frames are handed to ImMessageAction directly. The
        // two settings below cut the wait for sending to one step of 1 ms, so that nothing is held
        // up by the absent connection.
        SocketService::setClosedByUser(true);
        SocketService::sendWaitSteps = 1;
        SocketService::sendWaitStepMs = 1;
    }

    void init()
    {
        // The client keeps its state in statics, so what the previous test left is dropped first,
        // before the database is switched. Otherwise a message still waiting in the old batcher
        // could end up in the new test's tables.
        Request::resetForTest();
        ImMessageAction::dispose();
        MessagingHooks::reset();
        service().clearScripts();
        service().clearRequests();
        TestDb::useScratch(QStringLiteral("offline_sync_%1").arg(++scratch));
        // Signing in goes before opening the database; a test that changes the user and comes back
        // keeps the same order.
        signIn(*me);
        await(ImDb::open());
        // Put back for every test because syncRunsOncePerIntervalAndOneAtATime() sets it to 0.
        ImMessageAction::offlineSyncMinIntervalMs = 30'000;
    }

    void conversationsAreUpserted()
    {
        // An existing row for the same chat shows that the answer updates it. The answer has no
        // refreshed_at, so that column must keep its old value.
        await(ImDb::insert(QStringLiteral("chat_list"),
            { { "uuid", "_9" }, { "user_id", "9" }, { "group_id", "" }, { "title", "Old" },
                { "count", 0 }, { "refreshed_at", "2024-01-01 00:00:00" } }));
        ServiceJson peer = ServiceJson { { "user_id", "9" }, { "group_id", "" },
            { "title", "Nine" }, { "unread", true }, { "remind", false }, { "unread_count", 4 },
            { "content", "hey" }, { "msg_type", "text" }, { "send_user_id", "9" }, { "status", 2 },
            { "time", "2024-05-01 10:00:00" }, { "updated_at", "2024-05-01 10:00:00" } };
        // This entry leaves out much: it names its kind "type" instead of "msg_type" and has
        // neither status nor time. The row must still get msg_type "image", status 1 and a time
        // that is not empty.
        ServiceJson group = ServiceJson { { "group_id", "g1" }, { "user_id", "" }, { "id", "" },
            { "title", "Team" }, { "is_top", true }, { "content", "{}" }, { "type", "image" } };
        // An entry of msg_type "response" is no conversation and must not create a row "_8".
        ServiceJson response = ServiceJson { { "user_id", "8" }, { "msg_type", "response" } };
        service().script("GET", "chat/message", answer({ peer, group, response }));
        // Set beforehand so that the check at the end can tell that the sync leaves the status as
        // it found it.
        Global::appStatus().set(AppStatus::connecting);
        await(ImMessageAction::getOfflineMessage(true));
        const DbRow a = rows("SELECT * FROM chat_list WHERE uuid = '_9'").value(0);
        QCOMPARE(a.value("title").toString(), "Nine");
        QCOMPARE(a.value("count").toInt(), 4);
        QCOMPARE(a.value("remind").toInt(), 0);
        QCOMPARE(a.value("unread").toInt(), 1);
        QCOMPARE(a.value("refreshed_at").toString(), "2024-01-01 00:00:00");
        // The row's uuid is group id, underscore, user id, so group "g1" with an empty user is
        // "g1_" and user "9" without a group is "_9".
        const DbRow g = rows("SELECT * FROM chat_list WHERE uuid = 'g1_'").value(0);
        QCOMPARE(g.value("chat_type").toString(), "group");
        QCOMPARE(g.value("is_top").toInt(), 1);
        QCOMPARE(g.value("msg_type").toString(), "image");
        QCOMPARE(g.value("status").toInt(), 1);
        QVERIFY(!g.value("time").toString().isEmpty());
        QVERIFY(rows("SELECT * FROM chat_list WHERE uuid = '_8'").isEmpty());
        // The socket is closed: the status goes back to connecting.
        QCOMPARE(Global::appStatus().value(), AppStatus::connecting);
        const ServiceRequest r = *service().lastRequest("chat/message");
        QCOMPARE(r.queryValue("mode"), "conversations");
        QCOMPARE(r.queryValue("sync_version"), "2");
    }

    // The answer was made before a message that the socket stored meanwhile: the row keeps that
    // message, and takes the rest of the answer. Of one second, only the answer's own last
    // message moves the row (a newer state of it).
    void anAnswerOlderThanTheStoredRowKeepsItsLastMessage_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("kept");
        QTest::newRow("an earlier second") << "2024-05-01 10:05:00"
                                           << "earlier"
                                           << "9" << true;
        QTest::newRow("the same second, another line") << "2024-05-01 10:07:00"
                                                       << "earlier"
                                                       << "9" << true;
        QTest::newRow("the same second, another sender") << "2024-05-01 10:07:00"
                                                         << "just now"
                                                         << "" << true;
        QTest::newRow("the same second, the same line") << "2024-05-01 10:07:00"
                                                        << "just now"
                                                        << "9" << false;
        QTest::newRow("a later second") << "2024-05-01 10:08:00"
                                        << "later"
                                        << "9" << false;
    }

    void anAnswerOlderThanTheStoredRowKeepsItsLastMessage()
    {
        QFETCH(QString, time);
        QFETCH(QString, content);
        QFETCH(QString, sender);
        QFETCH(bool, kept);
        await(ImDb::insert(QStringLiteral("chat_list"),
            { { "uuid", "_9" }, { "user_id", "9" }, { "group_id", "" }, { "title", "Old" },
                { "count", 3 }, { "unread", 1 }, { "content", "just now" }, { "msg_type", "text" },
                { "send_user_id", "9" }, { "status", 2 }, { "time", "2024-05-01 10:07:00" },
                { "updated_at", "2024-05-01 10:07:00" } }));
        // Differs from the stored row in title, count (2 against 3) and status (3 against 2), so
        // the checks can tell which side each column came from.
        ServiceJson entry
            = ServiceJson { { "user_id", "9" }, { "group_id", "" }, { "title", "Nine" },
                  { "unread", true }, { "unread_count", 2 }, { "content", content.toStdString() },
                  { "msg_type", "text" }, { "send_user_id", sender.toStdString() }, { "status", 3 },
                  { "time", time.toStdString() }, { "updated_at", time.toStdString() } };
        service().script("GET", "chat/message", answer({ entry }));
        await(ImMessageAction::getOfflineMessage(true));
        const DbRow a = rows("SELECT * FROM chat_list WHERE uuid = '_9'").value(0);
        // The title is taken from the answer in every case; only the columns that belong to the
        // last message depend on kept.
        QCOMPARE(a.value("title").toString(), "Nine");
        QCOMPARE(a.value("content").toString(), kept ? QStringLiteral("just now") : content);
        QCOMPARE(a.value("send_user_id").toString(), kept ? QStringLiteral("9") : sender);
        QCOMPARE(a.value("time").toString(), kept ? QStringLiteral("2024-05-01 10:07:00") : time);
        QCOMPARE(
            a.value("updated_at").toString(), kept ? QStringLiteral("2024-05-01 10:07:00") : time);
        // Count and status go with the last message: 3 and 2 when the stored one stays, 2 and 3
        // when the answer's replaces it.
        QCOMPARE(a.value("count").toInt(), kept ? 3 : 2);
        QCOMPARE(a.value("status").toInt(), kept ? 2 : 3);
    }

    // The service counts a message it has not had acknowledged; after its answer the frame comes
    // again over the socket. It is stored, and counted once.
    void aFrameCountedByTheAnswerIsNotCountedAgain()
    {
        // Describes the same message that frame m-1 brings below: same sender, text and second.
        // The entry holds no message uuid, so the later frame can be matched only by such values.
        const ServiceJson entry = ServiceJson { { "user_id", "9" }, { "group_id", "" },
            { "title", "Nine" }, { "unread", true }, { "unread_count", 1 }, { "content", "hello" },
            { "msg_type", "text" }, { "send_user_id", "9" }, { "status", 2 },
            { "time", "2024-05-01 10:05:00" }, { "updated_at", "2024-05-01 10:05:00" } };
        service().script("GET", "chat/message", answer({ entry }));
        await(ImMessageAction::getOfflineMessage(true));
        // Reads the row anew on each call, as the count changes between the checks.
        auto count = [] {
            return rows("SELECT count FROM chat_list WHERE uuid = '_9'").value(0).value("count");
        };
        QCOMPARE(count(), QVariant(1));
        QStringList stored;
        // Collects the uuids of stored batches. A frame is only queued by
        // enqueueIncomingMessage(), so the count may be read only after its uuid has turned up
        // here.
        MessagingHooks::incomingBatchStored = [&](const QList<QVariantMap> &copies) {
            for (const QVariantMap &m : copies)
                stored << m.value("uuid").toString();
        };
        auto frame = [](const QString &uuid, const QString &text, const QString &time) {
            return QVariantMap { { "uuid", uuid }, { "type", "text" }, { "data", text },
                { "user_id", "9" }, { "group_id", "" }, { "send_user_id", "9" }, { "time", time },
                { "remind", true }, { "user", QVariantMap { { "name", "Nine" } } } };
        };
        ImMessageAction::enqueueIncomingMessage(frame("m-1", "hello", "2024-05-01 10:05:00"));
        // QTRY_VERIFY runs the event loop while it waits, which lets the batcher's timer and the
        // write finish.
        QTRY_VERIFY(stored.contains("m-1"));
        QCOMPARE(count(), QVariant(1));
        // A message the answer did not know counts.
        ImMessageAction::enqueueIncomingMessage(frame("m-2", "later", "2024-05-01 10:06:00"));
        QTRY_VERIFY(stored.contains("m-2"));
        // m-2 is a minute newer than the answer's last message, so it raises the count from 1 to 2
        // and its text becomes the row's content.
        QCOMPARE(count(), QVariant(2));
        QCOMPARE(rows("SELECT content FROM chat_list WHERE uuid = '_9'").value(0).value("content"),
            QVariant("later"));
    }

    void syncRunsOncePerIntervalAndOneAtATime()
    {
        // The delay of 100 ms keeps the first request open while the second call is made.
        service().script("GET", "chat/message", answer({}).after(100));
        // A QCoro task starts running when it is called, not when it is awaited, so both syncs are
        // under way before the first wait.
        auto a = ImMessageAction::getOfflineMessage(true);
        auto b = ImMessageAction::getOfflineMessage(true); // joins the running one
        await(std::move(a));
        await(std::move(b));
        QCOMPARE(syncRequests(), 1);
        await(ImMessageAction::getOfflineMessage()); // within the interval
        QCOMPARE(syncRequests(), 1);
        // Passing true skips the interval: it asks again although the last success is much less
        // than 30 seconds old.
        await(ImMessageAction::getOfflineMessage(true));
        QCOMPARE(syncRequests(), 2);
        // With an interval of 0 even a call without true goes to the service.
        ImMessageAction::offlineSyncMinIntervalMs = 0;
        await(ImMessageAction::getOfflineMessage());
        QCOMPARE(syncRequests(), 3);
    }

    void failedSyncIsNotASuccess()
    {
        // The first call fails with status 500. Had it been noted as a success, the second call,
        // made without true, would fall within the 30 seconds and send nothing, leaving one
        // request instead of two.
        service().script("GET", "chat/message", ServiceReply::error(500, "down"), 1);
        await(ImMessageAction::getOfflineMessage(true));
        await(ImMessageAction::getOfflineMessage()); // the failure recorded no success
        QCOMPARE(syncRequests(), 2);
    }

    void nobodySignedInAsksNothing()
    {
        // A null user id means that nobody is signed in. The conversation sync then returns
        // quietly and the page sync returns false, and neither may reach the service.
        TestDb::signInAs(QVariant());
        await(ImMessageAction::getOfflineMessage(true));
        QVERIFY(!await(ImMessageAction::syncInitialChatMessages({ { "user_id", "9" } })));
        QCOMPARE(syncRequests(), 0);
    }

    void answersAfterTheUserChangedAreDropped()
    {
        ServiceUser &other = service().addUser("other", "pw");
        // Held back 200 ms, which leaves time to change the user while the answer is still on its
        // way.
        service().script("GET", "chat/message", answer({ text(1, "m1", "9") }).after(200));
        // Taken as a baseline so that the wait below sees this very question and not one sent
        // earlier.
        const int asked = syncRequests();
        auto page = ImMessageAction::syncInitialChatMessages({ { "user_id", "9" } });
        // The question is with the service when the user changes.
        QTRY_VERIFY(syncRequests() > asked);
        signIn(other);
        // The answer arrives for a session that has ended, so the sync reports false and stores
        // nothing.
        QVERIFY(!await(std::move(page)));
        // Looks once with the other user signed in and, after signing back in, once more in the
        // database of "me": the message must have reached neither.
        QVERIFY(rows("SELECT * FROM message_list").isEmpty());
        signIn(*me);
        await(ImDb::open());
        QVERIFY(rows("SELECT * FROM message_list").isEmpty());
    }

    void logoutWhileConversationsWaitForIncoming()
    {
        // The conversation write waits for socket messages in the batcher; a logout deletes the
        // batcher under it.
        const int delay = std::exchange(MessageBatcher::defaultDelayMs, 60'000);
        ImMessageAction::enqueueIncomingMessage({ { "uuid", "pending-1" }, { "type", "text" },
            { "data", "hi" }, { "user_id", "9" }, { "group_id", "" }, { "send_user_id", "9" } });
        // The test proves something only if the message is still waiting; the delay of 60 seconds
        // sees to that.
        QVERIFY(ImMessageAction::messageBatcher().pendingCount() > 0);
        // Starts at the call and is then held back by the waiting message. The session's user id
        // is handed over now, before the logout.
        auto write = ImMessageAction::saveConversations(
            { QVariantMap { { "user_id", "9" }, { "group_id", "" }, { "title", "Nine" } } },
            ImMessageAction::sessionUserId());
        // Deletes the batcher between the start of the write and its end, which is the moment
        // under test; awaiting the write first would miss it.
        ImMessageAction::dispose();
        MessageBatcher::defaultDelayMs = delay;
        // The write must neither hang nor touch the deleted batcher: it completes, reports success
        // and leaves the row in the table.
        QVERIFY(await(std::move(write)));
        QCOMPARE(rows("SELECT title FROM chat_list WHERE uuid = '_9'").value(0).value("title"),
            QVariant("Nine"));
    }

    // A page is 40 entries, and receipts come on top of messages or among them. 12 entries are
    // short, so the history is complete; 34 + 6 is exactly 40, so more may follow; 39 + 6 is over
    // 40 with fewer than 40 messages, so it is complete; 41 messages fill a page by themselves, so
    // it is not.
    void fullySyncedRule_data()
    {
        QTest::addColumn<int>("messages");
        QTest::addColumn<int>("receipts");
        QTest::addColumn<bool>("synced");
        QTest::newRow("short page") << 12 << 0 << true;
        QTest::newRow("exactly a page") << 34 << 6 << false;
        QTest::newRow("over a page, fewer messages") << 39 << 6 << true;
        QTest::newRow("over a page of messages") << 41 << 2 << false;
    }

    void fullySyncedRule()
    {
        QFETCH(int, messages);
        QFETCH(int, receipts);
        QFETCH(bool, synced);
        QList<ServiceJson> page;
        // These uuids belong to no stored message, so the recalls change no row and matter only
        // for the number of entries.
        for (int i = 0; i < receipts; ++i)
            page << receipt(QStringLiteral("gone%1").arg(i), "recall");
        // Newest first with falling ids: 34 messages run from 1000 down to 967.
        for (int i = 0; i < messages; ++i)
            page << text(1000 - i, QStringLiteral("m%1").arg(i), "9");
        service().script("GET", "chat/message", answer(page), 1);
        const QVariantMap chat { { "user_id", "9" }, { "group_id", "" } };
        QVERIFY(await(ImMessageAction::syncInitialChatMessages(chat)));
        QCOMPARE(ImMessageAction::isChatHistoryFullySynced(chat), synced);
        // The first page of a chat has no lower message to start from and asks with before_id 0.
        QCOMPARE(service().lastRequest("chat/message")->queryValue("before_id"), "0");
        QCOMPARE(service().lastRequest("chat/message")->queryValue("user_id"), "9");
        QCOMPARE(service().lastRequest("chat/message")->queryValue("page_size"), "40");
        service().script("GET", "chat/message", answer({}), 1);
        // Counted before the older page is asked for: a chat known to be complete must send no
        // request, any other exactly one. Both return false, since the scripted page is empty.
        const int before = syncRequests();
        QVERIFY(!await(ImMessageAction::syncOlderChatMessages(chat)));
        QCOMPARE(syncRequests(), before + (synced ? 0 : 1));
        // With 34 messages the oldest id is 1000 - 34 + 1 = 967, with 41 it is 960.
        if (!synced) // the next page starts below the oldest stored message
            QCOMPARE(service().lastRequest("chat/message")->queryValue("before_id"),
                QString::number(1000 - messages + 1));
    }

    // A page that stores nothing (its messages deleted here) is not asked for again: the next
    // page starts below it, not below the oldest stored message above it.
    void aPageOfMessagesDeletedHereIsPassed()
    {
        QList<ServiceJson> newest, deleted;
        QStringList deletedUuids;
        // Two full pages that join up: n0 to n39 have ids 1000 down to 961, d0 to d39 have 960
        // down to 921.
        for (int i = 0; i < 40; ++i) {
            newest << text(1000 - i, QStringLiteral("n%1").arg(i), "9");
            deleted << text(960 - i, QStringLiteral("d%1").arg(i), "9");
            deletedUuids << QStringLiteral("d%1").arg(i);
        }
        // Must be done before the pages arrive, as the sync drops a remembered uuid when it would
        // store it.
        await(MessageModel::rememberDeleted(deletedUuids));
        const QVariantMap chat { { "user_id", "9" }, { "group_id", "" } };
        service().script("GET", "chat/message", answer(newest), 1);
        QVERIFY(await(ImMessageAction::syncInitialChatMessages(chat)));
        service().script("GET", "chat/message", answer(deleted), 1);
        await(ImMessageAction::syncOlderChatMessages(chat));
        // Asked from 961, the oldest id of the first page; the answer to this question is the page
        // that stores nothing.
        QCOMPARE(service().lastRequest("chat/message")->queryValue("before_id"), "961");
        QCOMPARE(rows("SELECT uuid FROM message_list WHERE uuid LIKE 'd%'").size(), 0);
        service().script("GET", "chat/message", answer({}), 1);
        QVERIFY(!await(ImMessageAction::syncOlderChatMessages(chat)));
        // 921 is the lowest id of the dropped page. Going by the stored rows alone would give 961
        // again and fetch the same page without end.
        QCOMPARE(service().lastRequest("chat/message")->queryValue("before_id"), "921");
        // The empty page marks the end of the history.
        QVERIFY(ImMessageAction::isChatHistoryFullySynced(chat));
    }

    void pageStoresMessagesReceiptsAndSenders()
    {
        // Two messages stored beforehand serve as targets for the receipts: "old" gets recalled
        // and "mine" gets read.
        await(ImDb::insert(QStringLiteral("message_list"),
            { { "uuid", "old" }, { "user_id", "9" }, { "group_id", "" }, { "status", 2 },
                { "content", "x" }, { "msg_type", "text" }, { "time", "2024-04-01 00:00:00" } }));
        await(ImDb::insert(QStringLiteral("message_list"),
            { { "uuid", "mine" }, { "user_id", "9" }, { "group_id", "" }, { "status", 2 },
                { "content", "x" }, { "msg_type", "text" }, { "time", "2024-04-01 00:00:01" } }));
        // Sent by the user, so it must be stored with action "send". Its status 2 from the service
        // becomes 3 in the row, while m4, received with the same status, keeps 2.
        ServiceJson own = text(5, "m5", "");
        own["status"] = 2;
        // One page may hold messages of several chats: this one belongs to group g1 although the
        // page is asked for user 9.
        ServiceJson groupMsg = text(6, "m6", "9", "");
        groupMsg["group_id"] = "g1";
        groupMsg["group"] = ServiceJson { { "name", "Team" }, { "avatar", "t.png" } };
        service().script("GET", "chat/message",
            answer({ groupMsg, own, text(4, "m4", "9"), receipt("old", "recall"),
                receipt("mine", "read") }));
        QVERIFY(await(ImMessageAction::syncInitialChatMessages({ { "user_id", "9" } })));
        QVERIFY(rows("SELECT * FROM message_list WHERE uuid = 'old'").isEmpty());
        // Besides deleting the row, a recall keeps the uuid, so that the client still knows the
        // message was withdrawn.
        QVERIFY(ImMessageAction::recalledMessageIds().contains("old"));
        QCOMPARE(rows("SELECT status FROM message_list WHERE uuid = 'mine'")
                     .value(0)
                     .value("status")
                     .toInt(),
            3);
        const DbRow m5 = rows("SELECT * FROM message_list WHERE uuid = 'm5'").value(0);
        QCOMPARE(m5.value("action").toString(), "send");
        QCOMPARE(m5.value("status").toInt(), 3);
        QCOMPARE(m5.value("server_id").toInt(), 5);
        const DbRow m4 = rows("SELECT * FROM message_list WHERE uuid = 'm4'").value(0);
        QCOMPARE(m4.value("action").toString(), "receive");
        QCOMPARE(m4.value("status").toInt(), 2);
        // New chats named by the senders, not by the user's own messages.
        QCOMPARE(rows("SELECT title FROM chat_list WHERE uuid = '_9'")
                     .value(0)
                     .value("title")
                     .toString(),
            "Nine");
        QCOMPARE(rows("SELECT title FROM chat_list WHERE uuid = 'g1_'")
                     .value(0)
                     .value("title")
                     .toString(),
            "Team");
        // The flag joins group and sender, "g1" and "9", so one person can have a separate entry
        // in each group.
        QCOMPARE(rows("SELECT name FROM group_chat_user WHERE flag = 'g1_9'")
                     .value(0)
                     .value("name")
                     .toString(),
            "Nine");
        // User 9 sent both m4 and m6 but must have a single row here.
        QCOMPARE(rows("SELECT name FROM chat_user WHERE user_id = '9'").size(), 1);
        // A stored message is never changed by a page.
        service().script("GET", "chat/message", answer({ text(4, "m4", "9") }));
        // Gives the stored copy a text that the service does not have, so that an overwrite by the
        // repeated page would show.
        await(ImDb::update(
            QStringLiteral("message_list"), { { "content", "edited" } }, "uuid = 'm4'"));
        QVERIFY(await(ImMessageAction::syncInitialChatMessages({ { "user_id", "9" } })));
        QCOMPARE(rows("SELECT content FROM message_list WHERE uuid = 'm4'")
                     .value(0)
                     .value("content")
                     .toString(),
            "edited");
    }

    // The open chat follows the history page of an open by row notices, never by a reset that
    // would lose the view's rows and its place.
    void theOpenChatTakesTheHistoryPageAsRowChanges()
    {
        // Stores a row straight into the database, past the sync, so that the chat has something
        // to load when it is opened.
        const auto store = [](const char *uuid, const char *time) {
            await(ImDb::insert(QStringLiteral("message_list"),
                { { "uuid", uuid }, { "user_id", "9" }, { "group_id", "" }, { "status", 2 },
                    { "content", "x" }, { "msg_type", "text" }, { "action", "send" },
                    { "time", time } }));
        };
        // Stored in rising time order; the view lists the newest first, hence keep, mine, old.
        store("old", "2024-04-01 00:00:00");
        store("mine", "2024-04-01 00:00:01");
        store("keep", "2024-04-01 00:00:02");
        ChatLogic::resetForTest();
        const QVariantMap chat { { "user_id", "9" }, { "group_id", "" } };
        ChatLogic::init("page", chat);
        // This local name hides the rows() query helper for the rest of the test. The object is
        // reached through ChatLogic, so it is not used again once the page is disposed of.
        ChatMessageRows *rows = ChatLogic::getMessageRows("_9");
        QVERIFY(rows);
        QVERIFY(await(ChatLogic::queryMessage(chat, false)));
        // A copy of "keep" taken while it stands at index 0. It must be found unchanged at index 1
        // after the page has been taken in.
        const QVariantMap kept = rows->at(0);
        // The spies are attached after the first load, so they count only what the history page
        // causes.
        QSignalSpy inserted(rows, &ChatMessageRows::rowsInserted);
        QSignalSpy patched(rows, &ChatMessageRows::rowPatched);
        QSignalSpy removed(rows, &ChatMessageRows::rowsRemoved);
        QSignalSpy reset(rows, &ChatMessageRows::reset);
        const auto uuids = [&] {
            QStringList out;
            for (const QVariant &m : rows->messages())
                out << m.toMap().value("uuid").toString();
            return out;
        };
        QCOMPARE(uuids(), QStringList({ "keep", "mine", "old" }));

        // One new message, one recalled, one read by the peer.
        service().script("GET", "chat/message",
            answer({ text(5, "m5", "9"), receipt("old", "recall"), receipt("mine", "read") }), 1);
        await(ChatLogic::queryInitialMessage(chat));
        QCOMPARE(uuids(), QStringList({ "m5", "keep", "mine" }));
        QCOMPARE(reset.count(), 0);
        QCOMPARE(removed.count(), 1);
        // The arguments are index and count. "old" stood at index 2 of three rows, so its removal
        // is reported before the insertion, which would have moved it to 3.
        QCOMPARE(removed.first(), QVariantList({ 2, 1 }));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first(), QVariantList({ 0, 1 }));
        QCOMPARE(patched.count(), 1);
        // "mine" was at index 1 and is reported at 2, so this notice comes after m5 was inserted
        // at 0. A view that applies the notices in the order they arrive patches the right row.
        QCOMPARE(patched.first().at(0).toInt(), 2);
        QCOMPARE(patched.first().at(1).toString(), "mine");
        QVERIFY(patched.first().at(2).toStringList().contains("status"));
        QCOMPARE(rows->at(2).value("status").toInt(), 3);
        QCOMPARE(rows->at(1), kept);
        // The index by uuid has to follow the moved rows, and a removed message is answered with
        // -1.
        QCOMPARE(rows->indexOf("mine"), 2);
        QCOMPARE(rows->indexOf("m5"), 0);
        QCOMPARE(rows->indexOf("old"), -1);

        // The same page again moves no row; at most the open's read mark reaches the new one.
        service().script("GET", "chat/message", answer({ text(5, "m5", "9") }), 1);
        await(ChatLogic::queryInitialMessage(chat));
        QCOMPARE(uuids(), QStringList({ "m5", "keep", "mine" }));
        // The spies were not cleared, so 2 is the one removal and the one insertion from before;
        // the repeated page may add nothing.
        QCOMPARE(reset.count() + removed.count() + inserted.count(), 2);
        // Starts at 1 to pass over the earlier patch of "mine". A further patch may concern only
        // the status of m5 at index 0.
        for (qsizetype i = 1; i < patched.size(); ++i)
            QCOMPARE(patched.at(i), QVariantList({ 0, "m5", QStringList { "status" } }));
        QCOMPARE(rows->at(1), kept);
        ChatLogic::dispose("page");
    }

    void aPageWhoseWritesFailIsNotStored()
    {
        // Makes one of the page's writes fail, as the sender of a group message is stored in this
        // table. The next init() opens a new database, so the loss stays within this test.
        await(ImDb::query("DROP TABLE group_chat_user"));
        ServiceJson groupMsg = text(6, "m6", "9", "");
        groupMsg["group_id"] = "g1";
        service().script("GET", "chat/message", answer({ groupMsg }));
        // The sync must report false when part of the page could not be written, even though the
        // request itself succeeded.
        QVERIFY(!await(ImMessageAction::syncInitialChatMessages({ { "group_id", "g1" } })));
    }

    void plainOrBrokenAnswersAreEmpty_data()
    {
        QTest::addColumn<QByteArray>("data");
        // Well-formed JSON, but not encrypted: a list outside an envelope is not accepted as
        // entries.
        QTest::newRow("plain list") << QByteArray("[{\"uuid\":\"x\"}]");
        QTest::newRow("no data") << QByteArray("null");
        // Has the three fields of an envelope, but the key is a number, so it has to be rejected
        // before any decryption.
        QTest::newRow("key not text") << QByteArray("{\"key\":1,\"iv\":\"a\",\"encrypted\":\"b\"}");
    }

    void plainOrBrokenAnswersAreEmpty()
    {
        QFETCH(QByteArray, data);
        // Scripted without answer(), so the data reaches the client exactly as given in the table,
        // with no envelope around it.
        service().script(
            "GET", "chat/message", ServiceReply::ok(ServiceJson::parse(data.toStdString())));
        Form request { { "mode", "conversations" } };
        // An answer that cannot be read counts as an empty list, so callers need no separate error
        // path for it.
        QVERIFY(await(ImMessageAction::fetchOfflineMessages(request)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOfflineSync)
#include "tst_offline_sync.moc"
