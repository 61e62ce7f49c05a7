// Message delivery end to end: the client's engine against the local service over real sockets,
// with a thin protocol peer as the other user (the engine is a process-wide singleton, so a
// second engine cannot live in this process). Intervals are shortened through their constants.
#include "app/app_wiring.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/quil_encrypt.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/incoming_notifications.h"
#include "messaging/message_batcher.h"
#include "messaging/messaging_hooks.h"
#include "messaging/model/fail_message_model.h"
#include "messaging/model/message_model.h"
#include "messaging/socket/socket_service.h"
#include "messaging/socket/subscribe_action.h"
#include "service/service_crypto.h"
#include "service/service_store.h"
#include "service/socket_server.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/log_recorder.h"
#include "support/socket_test_peer.h"
#include "support/test_db.h"

#include <QCoro/QCoroTimer>
#include <QtTest>

#include <chrono>

namespace {

// Runs the client's message engine as Alice and checks both ends of each exchange: her database
// tables, and what the service and Bob's peer recorded. A text she sends gets a row in
// message_list and one in fail_message, and the latter goes once delivery is confirmed; an
// incoming frame passes through a batcher, is stored and is acknowledged. In message_list, status
// 0 means sending, 2 delivered, 3 read and 4 failed. init() builds a service, a database and a
// peer for each test and waits until Alice is online, and cleanup() takes them down in the
// opposite direction.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

using TestDb::countOf;
using TestDb::rows;

// Gives -1 when there is no such row, which keeps a dropped message apart from one that is still
// sending (0).
int statusOf(const QString &uuid)
{
    const DbRows r = rows("SELECT status FROM message_list WHERE uuid = ?", { uuid });
    return r.isEmpty() ? -1 : r.first().value("status").toInt();
}

bool waitFor(const std::function<bool()> &done, int timeoutMs = 8000)
{
    return SocketTestPeer::waitFor(done, timeoutMs);
}

// The readable form of a chat frame, before encryption. socket().push() takes it as it is, while a
// test that uses pushRaw() has to encode it first.
ServiceJson chatInner(const ServiceJson &data)
{
    ServiceJson inner = ServiceJson::object();
    inner["flag"] = "chat";
    inner["data"] = data;
    inner["time"] = "2024-05-01 10:00:00";
    return inner;
}

// From the receiver's side, user_id names the other person in the chat, so both ids are the
// sender's here. They are written as texts because the client drops a frame whose ids are numbers,
// as framesThatAreNoMessageAreDropped() shows.
ServiceJson textFrom(qint64 from, const QString &uuid, const QString &text)
{
    ServiceJson d = ServiceJson::object();
    d["uuid"] = uuid.toStdString();
    d["type"] = "text";
    d["data"] = text.toStdString();
    d["user_id"] = std::to_string(from);
    d["send_user_id"] = std::to_string(from);
    d["group_id"] = "";
    d["time"] = "2024-05-01 10:00:00";
    d["remind"] = true;
    ServiceJson user = ServiceJson::object();
    user["name"] = "Bob";
    user["avatar"] = "";
    d["user"] = user;
    return chatInner(d);
}

// Looks at the queue every 10 ms, so a limit of 5000 means at most 500 sleeps. It ends quietly
// when the limit is reached, and the caller's own checks then show that too few messages were
// queued.
QCoro::Task<> holdUntilQueued(int pending, int timeoutMs)
{
    for (int waited = 0;
         ImMessageAction::messageBatcher().pendingCount() < pending && waited < timeoutMs;
         waited += 10)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
}

// Has the form of the acknowledgement that the client sends for a stored text, so a test can send
// one at a moment of its choosing.
SocketMessage receivedFrame(const QString &uuid)
{
    return SocketMessage(QStringLiteral("chat"),
        QVariantMap { { QStringLiteral("action"), QStringLiteral("received") },
            { QStringLiteral("uuid"), uuid }, { QStringLiteral("type"), QStringLiteral("text") } });
}

// Sends a "received" frame; tells whether the send was refused, and when it ended.
QCoro::Task<> sendReceived(QString uuid, bool *refused, bool *ended)
{
    // Only a SocketError counts as a refusal. Another exception would stay in the task and leave
    // *ended false. Both flags belong to the caller and must outlive the task, while the uuid is a
    // copy of its own.
    try {
        co_await SocketService::send(receivedFrame(uuid));
    } catch (const SocketError &) {
        *refused = true;
    }
    *ended = true;
}

} // namespace

class TestMessagingDelivery : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    // Built on the service held by svc, so it has to be reset before svc is.
    std::unique_ptr<SocketTestPeer> bob;
    // Both point to users of the current service; init() sets them anew for each test.
    ServiceUser *alice = nullptr;
    ServiceUser *bobUser = nullptr;
    // Kept to compare with the handshake header, and to put the valid token back after a test has
    // stored a bad one.
    QString aliceToken;
    // Numbers the databases, delivery_1, delivery_2 and so on, so that no test sees rows left by
    // another.
    int scratch = 0;
    int blinks = 0;
    // The uuids of the incoming messages whose batch has been stored and alerted.
    QSet<QString> batchStored;

    ServiceSocketServer &socket() { return svc->service().socket(); }
    QString bobId() const { return QString::number(bobUser->id); }
    QString aliceId() const { return QString::number(alice->id); }

    void signInAlice() { aliceToken = svc->signInClient(*alice, "dev-a"); }

    // Asks for three things, since each can lag behind the others: the client's socket is open,
    // the service has subscribed Alice, and a listener for chat frames is in place. Without the
    // last, a frame pushed right away could arrive with nothing to handle it.
    bool aliceOnline()
    {
        return waitFor([this] {
            return SocketService::isOpen() && socket().isSubscribed(alice->id)
                && SocketService::hasMessageListener(QStringLiteral("chat"));
        });
    }

    // Finds the new row by its text, so a test must not send the same text twice. The result is
    // empty if no row was written.
    QString sendToBob(const QString &text)
    {
        await(ImMessageAction::send({ { "type", "text" }, { "data", text }, { "action", "send" } },
            { { "user_id", bobId() }, { "name", "Bob" } }));
        return rows("SELECT uuid FROM message_list WHERE content = ?", { text })
            .value(0)
            .value("uuid")
            .toString();
    }

    // Also serves as a barrier: tests send a harmless last message and wait for it here, after
    // which the frames pushed before it have been dealt with.
    bool batchDone(const QString &uuid)
    {
        return waitFor([&] { return batchStored.contains(uuid); });
    }

    // A test that puts its own handler in incomingBatchStored must call this from it, or
    // batchDone() will never see its messages.
    void recordBatch(const QList<QVariantMap> &copies)
    {
        for (const QVariantMap &m : copies)
            batchStored.insert(m.value("uuid").toString());
    }

    // A second copy at Bob's end can never be undone, so it makes the wait run out. The check of
    // fail_message covers the whole table: a queued message that is not in the list fails it too.
    bool allDeliveredOnce(const QStringList &uuids)
    {
        return waitFor([&] {
            for (const QString &u : uuids) {
                if (statusOf(u) != 2 || bob->timesReceived(u) != 1)
                    return false;
            }
            return countOf("SELECT COUNT(*) AS n FROM fail_message") == 0;
        });
    }

private slots:
    void initTestCase()
    {
        LogRecorder::install();
        Global::systemInfo().insert("app_version", "1.0.0");
        Global::systemInfo().insert("app_build", "7");
        Global::systemInfo().insert("system", "linux");
        Global::systemInfo().insert("device_name", "Alice PC");
        // With pings at 100 ms, a limit of 3000 ms tolerates some thirty missing ones, so a slow
        // machine is not taken for a dead connection. The 800 ms for connecting is what ends a
        // stalled handshake in the tests below.
        SocketService::liveCheckIntervalMs = 100;
        SocketService::pingTimeoutMs = 3000;
        SocketService::reconnectDelayMs = 100;
        SocketService::refusedBackoffMs = { 100, 200 };
        SocketService::connectTimeoutMs = 800;
        SocketService::sendWaitStepMs = 20;
        ImMessageAction::resendIntervalMs = 300;
        ImMessageAction::stuckMessageAgeSecs = 2;
        SubscribeAction::init();
        AppWiring::installMessagingHooks();
        ImMessageAction::init();
        auto &sinks = IncomingNotifications::sinks();
        // The tray is the one alert that is counted; the other sinks do nothing, so a run makes no
        // sound and shows no banner.
        sinks.flickerTray = [this] { ++blinks; };
        sinks.playMessage = [] {};
        sinks.shortVibrate = [] {};
        sinks.handToBanner = [](const QVariantMap &, const QVariantMap &) {};
        Global::appVisible = false;
    }

    void init()
    {
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        socket().setPingInterval(100);
        alice = &svc->service().addUser("alice", "pw", "Alice");
        bobUser = &svc->service().addUser("bob", "pw", "Bob");
        TestDb::useScratch(QStringLiteral("delivery_%1").arg(++scratch));
        batchStored.clear();
        // Set before the socket starts, so that no early batch goes unrecorded. cleanup() resets
        // the hooks, hence a new handler for every test.
        MessagingHooks::incomingBatchStored
            = [this](const QList<QVariantMap> &copies) { recordBatch(copies); };
        signInAlice();
        await(ImDb::open());
        await(SocketService::startSocket());
        QVERIFY(aliceOnline());
        bob = std::make_unique<SocketTestPeer>(svc->service(), bobUser->id);
        QVERIFY(bob->connectAndSubscribe());
    }

    // The socket closes while the service still runs, and the peer goes before the service it is
    // built on.
    void cleanup()
    {
        await(SocketService::close());
        ImMessageAction::dispose();
        MessagingHooks::reset();
        bob.reset();
        svc.reset();
    }

    void handshakeCarriesTheSessionHeadersInOrder()
    {
        const auto &hs = socket().handshakes().first();
        QCOMPARE(hs.status, 101);
        QList<QByteArray> names;
        // Other headers of the handshake are passed over. The names are collected as they come, so
        // the comparison checks their order and would also notice one sent twice.
        for (const auto &[name, value] : hs.headers) {
            if (QList<QByteArray> { "token", "version", "build", "system", "DeviceName", "lang" }
                    .contains(name))
                names << name;
        }
        QCOMPARE(names,
            (QList<QByteArray> { "token", "version", "build", "system", "DeviceName", "lang" }));
        QCOMPARE(hs.header("token"), aliceToken.toUtf8());
        // Header values must be plain ASCII text without surprises, so the device name travels
        // percent-encoded: the space in "Alice PC" becomes %20.
        QCOMPARE(hs.header("DeviceName"), QByteArray("Alice%20PC"));
        QCOMPARE(hs.header("build"), QByteArray("7"));
        // Nothing of the handshake reaches the console.
        QVERIFY(!LogRecorder::mentions(aliceToken));
    }

    void badTokenIsRefusedAndRetried()
    {
        await(SocketService::close());
        // The session check a refused handshake makes finds the session valid: only the socket
        // refuses.
        svc->service().script(
            "GET", "user/info", ServiceReply::ok(svc->service().store().userInfo(*alice)));
        LocalStorage::save("token", "not-a-session");
        const int before = int(socket().handshakes().size());
        await(SocketService::startSocket());
        // Only handshakes made since the bad token was stored are counted. One 401 would show the
        // refusal; the second shows that the client tried again.
        QVERIFY(waitFor([&] {
            int refused = 0;
            for (qsizetype i = before; i < socket().handshakes().size(); ++i)
                refused += socket().handshakes().at(i).status == 401 ? 1 : 0;
            return refused >= 2;
        }));
        QVERIFY(!SocketService::isOpen());
        QCOMPARE(SocketService::appStatus(), AppStatus::connecting);
        // Nothing is restarted here: the retries still going on have to pick up the stored token
        // by themselves.
        LocalStorage::save("token", aliceToken);
        QVERIFY(aliceOnline());
        QCOMPARE(SocketService::appStatus(), AppStatus::normal);
    }

    void textGoesSendingDeliveredRead()
    {
        // With automatic answers off, the message stays at status 0 and in the queue long enough
        // to be looked at. The confirmations are then pushed by hand.
        socket().setAutoRespond(false);
        const QString uuid = sendToBob("hello bob");
        QVERIFY(!uuid.isEmpty());
        QCOMPARE(statusOf(uuid), 0);
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM fail_message WHERE uuid = ?", { uuid }), 1);

        QVERIFY(waitFor([&] { return bob->timesReceived(uuid) == 1; }));
        const QVariantMap got = bob->messages().first();
        QCOMPARE(got.value("user_id").toString(), aliceId());
        QCOMPARE(got.value("send_user_id").toString(), aliceId());
        QCOMPARE(got.value("data").toString(), QStringLiteral("hello bob"));
        QCOMPARE(got.value("user").toMap().value("name").toString(), QStringLiteral("Alice"));

        socket().setAutoRespond(true);
        socket().pushResponse(alice->id, "chat-arrived", uuid);
        socket().pushResponse(alice->id, "send", uuid);
        // Waits for the row and the queue together, since the two are separate tables and may
        // change at different moments.
        QVERIFY(waitFor([&] {
            return statusOf(uuid) == 2 && countOf("SELECT COUNT(*) AS n FROM fail_message") == 0;
        }));

        bob->sendRead(uuid, aliceId());
        // The message row is written before its chat's row: wait for both.
        QVERIFY(waitFor([&] {
            return statusOf(uuid) == 3
                && rows("SELECT status FROM chat_list WHERE uuid = ?", { "_" + bobId() })
                       .value(0)
                       .value("status")
                       .toInt()
                == 3;
        }));
        // The read response is acknowledged once.
        QVERIFY(waitFor([&] {
            for (const ServiceJson &d : socket().chatFrames(alice->id, "received")) {
                if (d.value("uuid", "") == uuid.toStdString() && d.value("type", "") == "response")
                    return true;
            }
            return false;
        }));
        // Bob's receipt went out once and was confirmed.
        QVERIFY(waitFor([&] { return bob->responses("chat-arrived").contains(uuid + ":read"); }));

        // A late "send" and an unknown kind leave it read.
        socket().pushResponse(alice->id, "send", uuid);
        socket().pushResponse(alice->id, "delayed", uuid);
        const QString sentinel = bob->sendText(aliceId(), "after the late responses");
        // Once the sentinel is stored, the late responses pushed before it have arrived too. The
        // short wait after it leaves time for a wrong status to be written.
        QVERIFY(batchDone(sentinel));
        QTest::qWait(100);
        QCOMPARE(statusOf(uuid), 3);
    }

    // An acknowledgement that cannot be encrypted is lost, not the message.
    void receivedTextIsStoredWhenTheAckCannotBeMade()
    {
        const QString publicPem = QuilEncrypt::userPublicPem;
        QuilEncrypt::userPublicPem = QStringLiteral("not a key");
        const QString uuid = bob->sendText(aliceId(), "no ack possible");
        // The result is kept and checked only after the key is back, because a failing QVERIFY
        // leaves the function at once and would hand the broken key on to later tests.
        const bool stored = batchDone(uuid);
        QuilEncrypt::userPublicPem = publicPem;
        QVERIFY(stored);
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list WHERE uuid = ?", { uuid }), 1);
    }

    void receivedTextIsStoredOnce()
    {
        blinks = 0;
        const QString uuid = bob->sendText(aliceId(), "hi alice");
        QVERIFY(batchDone(uuid));
        const DbRow chat
            = rows("SELECT * FROM chat_list WHERE uuid = ?", { "_" + bobId() }).value(0);
        QCOMPARE(chat.value("count").toInt(), 1);
        QCOMPARE(chat.value("unread").toInt(), 1);
        QCOMPARE(chat.value("title").toString(), QStringLiteral("Bob"));
        QCOMPARE(chat.value("content").toString(), QStringLiteral("hi alice"));
        QCOMPARE(chat.value("send_user_id").toString(), bobId());
        QCOMPARE(blinks, 1);
        // Compares with exactly one, so a second acknowledgement seen by then would not pass.
        QVERIFY(waitFor([&] {
            int acks = 0;
            for (const ServiceJson &d : socket().chatFrames(alice->id, "received"))
                acks += d.value("uuid", "") == uuid.toStdString() ? 1 : 0;
            return acks == 1;
        }));

        // The service confirms a resend without delivering it again; a copy pushed anyway is
        // dropped by the client.
        bob->sendText(aliceId(), "hi alice", uuid);
        // Two confirmations for the same uuid show that the resend was answered, while the
        // delivery count stays at 1.
        QVERIFY(waitFor([&] { return bob->responses("chat-arrived").count(uuid) == 2; }));
        QCOMPARE(socket().deliveries(uuid, alice->id), 1);
        socket().push(alice->id, textFrom(bobUser->id, uuid, "hi alice"));
        // Comes after the pushed copy and so marks the point where the copy has been handled. The
        // chat's count must then be 2, one for each different message and none for the copy.
        const QString next = bob->sendText(aliceId(), "second");
        QVERIFY(batchDone(next));
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list WHERE uuid = ?", { uuid }), 1);
        QCOMPARE(rows("SELECT count FROM chat_list WHERE uuid = ?", { "_" + bobId() })
                     .value(0)
                     .value("count")
                     .toInt(),
            2);
    }

    // An acknowledgement of Alice's waits for the socket; she signs out and Carol signs in on
    // this client before it opens. The frame is not sent on Carol's socket.
    void anAcknowledgementWaitingAtALogoutIsNotSentForTheNextUser()
    {
        const int savedSteps = SocketService::sendWaitSteps;
        // With steps of 20 ms, 1000 of them let the send wait 20 seconds. That is longer than
        // waitFor() allows, so a refusal seen here comes from the logout and not from the send
        // running out of time.
        SocketService::sendWaitSteps = 1000;
        // Puts the number of steps back even when a failing check leaves the function early.
        struct Restore {
            int steps;
            ~Restore() { SocketService::sendWaitSteps = steps; }
        } restore { savedSteps };
        ServiceUser &carol = svc->service().addUser("carol", "pw", "Carol");
        const QString uuid = QStringLiteral("ack-across-a-logout");
        // The socket is down as the logout begins: the send waits for it.
        await(SocketService::close());
        bool ended = false;
        bool refused = false;
        // The coroutine runs at once as far as its first wait, so the frame is already waiting for
        // the socket when the next line looks. The task is held in a variable while Carol signs
        // in.
        QCoro::Task<> waiting = sendReceived(uuid, &refused, &ended);
        QVERIFY(!ended);

        // Ends Alice's session before Carol's begins; the waiting frame belongs to the session
        // that ends here.
        ImMessageAction::dispose();
        svc->signInClient(carol, "dev-a");
        await(SocketService::startSocket());
        QVERIFY(
            waitFor([&] { return SocketService::isOpen() && socket().isSubscribed(carol.id); }));
        QVERIFY(waitFor([&] { return ended; }));
        QVERIFY(refused);
        // Looks under both users, since the frame must not have gone out at all, under either
        // name.
        for (const qint64 user : { carol.id, alice->id })
            for (const ServiceJson &d : socket().chatFrames(user, "received"))
                QVERIFY(d.value("uuid", "") != uuid.toStdString());
    }

    void burstIsStoredInBatchesOfFifty()
    {
        QList<int> batches;
        // Replaces the handler that init() set, so it has to record the batches itself for
        // batchDone() to work later in this test.
        MessagingHooks::incomingBatchStored = [&](const QList<QVariantMap> &n) {
            batches << int(n.size());
            recordBatch(n);
        };
        // The first batch waits (as a slow open chat would) until the whole burst is queued. The
        // first flush must not come from the delay before fifty frames are in: on a loaded machine
        // the frames may take longer than the usual 80 ms to be decoded.
        struct DelayGuard {
            // Stores the usual delay and puts 5000 ms in its place in one step. restore() may run
            // by hand and again in the destructor, as it writes the same value both times.
            int saved = std::exchange(MessageBatcher::defaultDelayMs, 5000);
            ~DelayGuard() { restore(); }
            void restore() { MessageBatcher::defaultDelayMs = saved; }
        } delay;
        bool held = false;
        // A chat must count as open for the reload hook to come into play. This key belongs to no
        // chat in the test.
        MessagingHooks::topChatKey = [] { return QStringLiteral("_open"); };
        MessagingHooks::reloadOpenChat = [&held]() -> QCoro::Task<> {
            if (held)
                return []() -> QCoro::Task<> { co_return; }();
            // Only the first batch is held. It takes 50 of the 120 messages, so the other 70 have
            // to be queued before it goes on; the rest then splits into 50 and 20.
            held = true;
            return holdUntilQueued(70, 5000);
        };
        for (int i = 0; i < 120; ++i)
            socket().push(alice->id, textFrom(bobUser->id, QStringLiteral("b%1").arg(i), "burst"));
        QVERIFY(waitFor([&] { return batches.size() == 3; }));
        QCOMPARE(batches, (QList<int> { 50, 50, 20 }));
        // Through a connection of its own: the burst's rows are committed, not only written.
        QCOMPARE(TestDb::committedCountOf("SELECT COUNT(*) FROM message_list"), 120);
        // Each frame is acknowledged once, after its commit, in the order the frames came.
        QStringList sent;
        for (int i = 0; i < 120; ++i)
            sent << QStringLiteral("b%1").arg(i);
        const auto acks = [this] {
            QStringList out;
            for (const ServiceJson &d : socket().chatFrames(alice->id, "received"))
                out << QString::fromStdString(d.value("uuid", ""));
            return out;
        };
        // Waits for at least 120, not exactly 120, so that a surplus acknowledgement shows up in
        // the comparison below as a difference and not as a wait that ran out.
        QVERIFY(waitFor([&] { return acks().size() >= 120; }));
        QCOMPARE(acks(), sent);
        QCOMPARE(rows("SELECT count FROM chat_list WHERE uuid = ?", { "_" + bobId() })
                     .value(0)
                     .value("count")
                     .toInt(),
            120);

        // Repeats and a recalled message are dropped, with a batcher of the usual delay.
        delay.restore();
        ImMessageAction::dispose();
        // The recall arrives before the message it names, so the client has to remember the uuid
        // and drop the message when it comes.
        socket().pushResponse(alice->id, "recall", "r1");
        batches.clear();
        for (int i = 0; i < 5; ++i)
            socket().push(alice->id, textFrom(bobUser->id, QStringLiteral("b%1").arg(i), "again"));
        socket().push(alice->id, textFrom(bobUser->id, "r1", "recalled"));
        socket().push(alice->id, textFrom(bobUser->id, "n1", "new"));
        socket().push(alice->id, textFrom(bobUser->id, "n1", "new"));
        // Of the eight frames pushed, five repeat stored messages, one was recalled and one is a
        // second copy of "n1". One row is added, which makes 121.
        QVERIFY(batchDone("n1"));
        // Waits for three batch delays, so that a copy put into a later batch would have been
        // stored by the time of the count.
        QTest::qWait(MessageBatcher::defaultDelayMs * 3);
        QCOMPARE(TestDb::committedCountOf("SELECT COUNT(*) FROM message_list"), 121);
        QCOMPARE(statusOf("r1"), -1);
        // The repeats carry another text than the originals, so this also shows that they did not
        // overwrite the stored rows.
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list WHERE content = 'again'"), 0);
        QCOMPARE(rows("SELECT count FROM chat_list WHERE uuid = ?", { "_" + bobId() })
                     .value(0)
                     .value("count")
                     .toInt(),
            121);
    }

    // Bob has the first three messages, but Alice was never told, so they are still in her queue
    // when the connection drops. After the reconnect they are sent again, and the service has to
    // confirm them without passing them on a second time.
    void droppedSocketEndsWithEveryMessageDeliveredOnce()
    {
        socket().setAutoRespond(false);
        QStringList uuids { sendToBob("one"), sendToBob("two"), sendToBob("three") };
        QVERIFY(waitFor([&] { return bob->messages().size() == 3; }));
        // Taken before the drop, so that the later comparison proves a new connection and not
        // merely an open one.
        const int connects = SocketService::connectCount();
        socket().dropConnections(alice->id);
        socket().setAutoRespond(true);
        // Sent while the connection is down: the send waits for the reconnect or fails and
        // stays queued.
        uuids << sendToBob("four");
        QVERIFY(allDeliveredOnce(uuids));
        QVERIFY(SocketService::connectCount() > connects);
        for (const QString &u : uuids)
            QCOMPARE(socket().deliveries(u, bobUser->id), 1);
    }

    void serviceRestartEndsWithEveryMessageDeliveredOnce()
    {
        socket().setAutoRespond(false);
        QStringList uuids { sendToBob("before restart") };
        QVERIFY(waitFor([&] { return bob->messages().size() == 1; }));
        // Bob's acknowledgement is in before the restart; one still on the way would rightly
        // bring him the message again when he subscribes.
        QVERIFY(waitFor([&] {
            for (const ServiceJson &d : socket().chatFrames(bobUser->id, "received")) {
                if (d.value("uuid", "") == uuids.first().toStdString())
                    return true;
            }
            return false;
        }));
        socket().restart(1500);
        socket().setAutoRespond(true);
        QVERIFY(waitFor([] { return !SocketService::isOpen(); }));
        uuids << sendToBob("while down");
        // The socket is down, so the send fails and the row goes to 4. The message stays queued,
        // and the resend check later takes it from 4 to 2 without any action of the user.
        QCOMPARE(statusOf(uuids.last()), 4);
        QVERIFY(waitFor([this] { return socket().isListening(); }));
        // Alice is back first and her queued message is confirmed before Bob returns: the service
        // must keep it for him, as he was connected up to the restart.
        QVERIFY(aliceOnline());
        QVERIFY(waitFor([&] { return statusOf(uuids.last()) == 2; }));
        QVERIFY(bob->connectAndSubscribe());
        QVERIFY(allDeliveredOnce(uuids));
    }

    void stalledHandshakeEndsWithEveryMessageDeliveredOnce()
    {
        // Set before the connection is dropped, so that it is the reconnect that gets no answer.
        socket().stallHandshakes(1);
        socket().dropConnections(alice->id);
        QVERIFY(waitFor([this] { return socket().stalledCount() == 1; }));
        QVERIFY(!SocketService::isOpen());
        const QString uuid = sendToBob("through the stall");
        // The stalled attempt is given up and the next one goes through.
        QVERIFY(aliceOnline());
        QVERIFY(allDeliveredOnce({ uuid }));
        int stalled = 0;
        // A handshake that was never answered is recorded with status 0, unlike an accepted one
        // with 101 or a refused one with 401.
        for (const auto &hs : socket().handshakes())
            stalled += hs.status == 0 ? 1 : 0;
        QCOMPARE(stalled, 1);
        QVERIFY(LogRecorder::mentions("[imsocket]=======连接失败:"));
        socket().releaseStalled();
    }

    void resendWindowGoesRoundTheQueue()
    {
        // The checks are run by hand here.
        ImMessageAction::dispose();
        socket().setAutoRespond(false);
        // Goes in first and so takes a place in the first window of ten, which leaves room for
        // nine of the twelve valid messages.
        await(ImMessageAction::fail().insert({ { "uuid", "bad" }, { "message", "{not json" },
            { "created_at", "2024-05-01 10:00:00" } }));
        QStringList queued;
        for (int i = 0; i < 12; ++i) {
            queued << QStringLiteral("q%1").arg(i);
            await(ImMessageAction::saveFailMessage(
                { { "type", "text" }, { "data", "x" }, { "action", "send" },
                    { "uuid", queued.last() }, { "user_id", bobId() }, { "group_id", "" } }));
        }
        // Lists the uuids sent from a given frame onwards. Passing 9 skips what the first check
        // sent, and the second window can be compared alone.
        const auto sentUuids = [this](qsizetype from) {
            QStringList out;
            const QList<ServiceJson> frames = socket().chatFrames(alice->id, "send");
            for (qsizetype i = from; i < frames.size(); ++i)
                out << QString::fromStdString(frames.at(i).value("uuid", ""));
            return out;
        };
        await(ImMessageAction::checkTimeoutMessage());
        QVERIFY(waitFor([&] { return sentUuids(0).size() == 9; }));
        // The row that does not decode is logged and gone; the nine after it went out.
        QCOMPARE(sentUuids(0), queued.mid(0, 9));
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM fail_message WHERE uuid = 'bad'"), 0);
        QVERIFY(LogRecorder::mentions("待发送消息无法解析"));

        await(ImMessageAction::checkTimeoutMessage());
        // Ten go out this time: q9 to q11, which the first check did not reach, and then q0 to q6
        // from the front of the queue again.
        QVERIFY(waitFor([&] { return sentUuids(9).size() == 10; }));
        // The next window starts with the three the first one left out.
        QCOMPARE(sentUuids(9), queued.mid(9, 3) + queued.mid(0, 7));
        // Nothing is confirmed while automatic answers are off, so sending a message does not take
        // it out of the queue; all twelve are still there.
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM fail_message"), 12);
    }

    void ownMessagesStuckSendingAreSentAgain()
    {
        ImMessageAction::dispose();
        socket().setAutoRespond(false);
        // Three seconds past the limit of 2, so the row is 5 seconds old and clearly stuck. The
        // other row is dated now and must be left alone.
        const QString old = QDateTime::currentDateTime()
                                .addSecs(-(ImMessageAction::stuckMessageAgeSecs + 3))
                                .toString("yyyy-MM-dd HH:mm:ss");
        const QString fresh = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
        for (const auto &[uuid, created] : { std::pair { QStringLiteral("stuck"), old },
                 std::pair { QStringLiteral("fresh"), fresh } }) {
            // Written straight into message_list with status 0 and no row in fail_message. The
            // queue therefore knows nothing of it, and only its age can bring it to be sent again.
            await(ImMessageAction::message().insert({ { "uuid", uuid }, { "user_id", bobId() },
                { "group_id", "" }, { "send_user_id", "" }, { "content", uuid },
                { "msg_type", "text" }, { "action", "send" }, { "status", 0 }, { "time", created },
                { "created_at", created } }));
        }
        await(ImMessageAction::checkTimeoutMessage());
        QVERIFY(waitFor([&] { return bob->timesReceived("stuck") == 1; }));
        QCOMPARE(bob->timesReceived("fresh"), 0);
        // Sent again as a resend: re-marked as sending and queued.
        QCOMPARE(statusOf("stuck"), 0);
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM fail_message WHERE uuid = 'stuck'"), 1);
        const ServiceJson frame = socket().chatFrames(alice->id, "send").last();
        QCOMPARE(frame.value("flag", ""), std::string("chat"));
    }

    void receivingStatusSurvivesReconnects()
    {
        // A state set from outside the socket code. A reconnect normally ends in the normal state,
        // and here it must not overwrite this one.
        SocketService::setAppStatus(AppStatus::receiving);
        const int connects = SocketService::connectCount();
        socket().dropConnections(alice->id);
        QVERIFY(waitFor([&] { return SocketService::connectCount() > connects; }));
        QVERIFY(aliceOnline());
        // Gives the live check, which runs every 100 ms, about three chances to change the state
        // by mistake.
        QTest::qWait(3 * SocketService::liveCheckIntervalMs);
        QCOMPARE(SocketService::appStatus(), AppStatus::receiving);
        // The counterpart: with the socket open, the connecting state does not last and turns to
        // normal by itself.
        SocketService::setAppStatus(AppStatus::connecting);
        QVERIFY(waitFor([] { return SocketService::appStatus() == AppStatus::normal; }));
    }

    void brokenFramesAreDroppedAndTheSocketStaysUp()
    {
        const int connects = SocketService::connectCount();
        // The recorder still holds lines of earlier tests, so the errors are counted as a
        // difference. Three are expected, one for each broken frame below.
        const int errorsBefore = LogRecorder::count("[imsocket]=======出错了：");
        socket().pushRaw(alice->id, "{not json");
        // Encrypted for another user: the key does not open with Alice's private key.
        const ServiceJson inner = textFrom(bobUser->id, "x1", "wrong key");
        socket().pushRaw(alice->id,
            QString::fromUtf8(
                ServiceCrypto::encodeFrame(svc->service().store().keysOf(*bobUser).publicPem,
                    QByteArray::fromStdString(inner.dump()), aliceToken, "en")));
        // A readable key and IV over a body that is not theirs.
        const auto &keys = svc->service().store().keysOf(*alice);
        // The key has 32 characters and the IV 16, and both are encrypted for Alice. Decoding
        // therefore gets past these two and fails only at the body.
        const QByteArray key
            = *ServiceCrypto::rsaEncrypt(keys.publicPem, "abcdefghijklmnopqrstuvwxyz012345");
        const QByteArray iv = *ServiceCrypto::rsaEncrypt(keys.publicPem, "abcdefghijklmnop");
        socket().pushRaw(alice->id,
            "{\"key\":\"" + key + "\",\"iv\":\"" + iv
                + "\",\"encrypted\":\"AAAAAAAAAAAAAAAAAAAAAA==\",\"token\":null,\"lang\":\"\"}");
        const QString uuid = bob->sendText(aliceId(), "still here");
        QVERIFY(batchDone(uuid));
        QCOMPARE(LogRecorder::count("[imsocket]=======出错了：") - errorsBefore, 3);
        // An unchanged number shows that the sentinel came over the same connection and that no
        // broken frame led to a reconnect.
        QCOMPARE(SocketService::connectCount(), connects);
        QCOMPARE(statusOf("x1"), -1);
        QVERIFY(!LogRecorder::mentions("wrong key"));
    }

    // A chat frame that cannot be a message is logged and dropped: no row, no conversation of
    // nobody in the list. It is acknowledged as every frame is, when its uuid and type are texts.
    void framesThatAreNoMessageAreDropped_data()
    {
        // Written with ' for " and @bob for Bob's id, known once the test's service runs.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("acknowledged");
        // The flag tells whether an acknowledgement is expected. It is true just where both uuid
        // and type are texts that are present and not empty, however wrong the rest of the frame
        // is.
        const auto row = [](const char *name, const char *data, bool acknowledged) {
            QTest::newRow(name) << QByteArray(data).replace('\'', '"') << acknowledged;
        };
        row("only a numeric uuid", "{'uuid':123}", false);
        row("numeric uuid", "{'uuid':123,'type':'text','user_id':'@bob','data':'x'}", false);
        row("no uuid", "{'type':'text','user_id':'@bob','data':'x'}", false);
        row("empty uuid", "{'uuid':'','type':'text','user_id':'@bob','data':'x'}", false);
        row("no type", "{'uuid':'m1','user_id':'@bob','data':'x'}", false);
        row("numeric type", "{'uuid':'m1','type':1,'user_id':'@bob','data':'x'}", false);
        row("no chat", "{'uuid':'m1','type':'text','data':'x'}", true);
        row("empty chat", "{'uuid':'m1','type':'text','user_id':'','group_id':'','data':'x'}",
            true);
        row("numeric user id", "{'uuid':'m1','type':'text','user_id':@bob,'data':'x'}", true);
        row("numeric sender",
            "{'uuid':'m1','type':'text','user_id':'@bob','send_user_id':@bob,'data':'x'}", true);
        row("object content", "{'uuid':'m1','type':'text','user_id':'@bob','data':{'a':1}}", true);
        row("numeric time", "{'uuid':'m1','type':'text','user_id':'@bob','data':'x','time':5}",
            true);
        row("author a list", "{'uuid':'m1','type':'text','user_id':'@bob','data':'x','user':[1]}",
            true);
        row("group a number", "{'uuid':'m1','type':'text','group_id':'G1','data':'x','group':2}",
            true);
    }

    void framesThatAreNoMessageAreDropped()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, acknowledged);
        // The quotes around the placeholder decide the type: for an id of 2, '@bob' becomes the
        // text "2" and a bare @bob the number 2, which is the fault that the numeric rows need.
        data.replace("@bob", QByteArray::number(bobUser->id));
        const QString line = QStringLiteral("[im_message] a chat frame that is no message");
        const int dropsBefore = LogRecorder::count(line);
        ServiceJson inner = chatInner(ServiceJson::parse(data.toStdString()));
        QVERIFY(socket().push(alice->id, inner));
        const QString sentinel = bob->sendText(aliceId(), "after the frame");
        QVERIFY(batchDone(sentinel));
        // The one row, like the one chat below, is the sentinel's; the frame under test has left
        // nothing in either table.
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list"), 1);
        QCOMPARE(
            rows("SELECT uuid FROM chat_list").value(0).value("uuid").toString(), "_" + bobId());
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM chat_list"), 1);
        QCOMPARE(LogRecorder::count(line) - dropsBefore, 1);
        // Acknowledgements go out in order: the frame's, at once, before the sentinel's.
        const auto acks = [&](const std::string &uuid) {
            int n = 0;
            // Compared as JSON values, so that a uuid that is not a text simply counts as
            // different and needs no conversion.
            for (const ServiceJson &d : socket().chatFrames(alice->id, "received"))
                n += d.value("uuid", ServiceJson()) == ServiceJson(uuid) ? 1 : 0;
            return n;
        };
        // Once the sentinel's acknowledgement is in, an earlier one for the frame would be there
        // too, so the next line can count without waiting.
        QVERIFY(waitFor([&] { return acks(sentinel.toStdString()) == 1; }));
        QCOMPARE(acks("m1"), acknowledged ? 1 : 0);
    }

    void groupMessagesAreRelayed()
    {
        socket().setGroup("G1", "Hikers", { alice->id, bobUser->id });
        const QString in = bob->sendGroupText("G1", "hey hikers");
        QVERIFY(batchDone(in));
        // A group's key is its id and an underscore with no user id after it, the reverse of a
        // chat between two people.
        const DbRow chat = rows("SELECT * FROM chat_list WHERE uuid = 'G1_'").value(0);
        QCOMPARE(chat.value("title").toString(), QStringLiteral("Hikers"));
        QCOMPARE(chat.value("chat_type").toString(), QStringLiteral("group"));
        // Members are kept under the group's key followed by their user id, so the same person can
        // have a row in each group.
        QCOMPARE(rows("SELECT name FROM group_chat_user WHERE flag = ?", { "G1_" + bobId() })
                     .value(0)
                     .value("name")
                     .toString(),
            QStringLiteral("Bob"));

        await(ImMessageAction::send(
            { { "type", "text" }, { "data", "on my way" }, { "action", "send" } },
            { { "group_id", "G1" } }));
        const QString out = rows("SELECT uuid FROM message_list WHERE content = 'on my way'")
                                .value(0)
                                .value("uuid")
                                .toString();
        QVERIFY(waitFor([&] { return bob->timesReceived(out) == 1 && statusOf(out) == 2; }));
        // The group's row leaves "Sending" with its last message: a message row carries its own
        // store id, which must not be taken for the chat's key.
        QVERIFY(waitFor([&] {
            return rows("SELECT status FROM chat_list WHERE uuid = 'G1_'")
                       .value(0)
                       .value("status")
                       .toInt()
                == 2;
        }));
        const QVariantMap got = bob->messages().last();
        QCOMPARE(got.value("group_id").toString(), QStringLiteral("G1"));
        QCOMPARE(got.value("send_user_id").toString(), aliceId());
    }

    // The first part is the control: while pings arrive, 400 ms pass without a new connection and
    // the pongs go up. Only then are the pings stopped and the limit cut to 400 ms, so the
    // reconnect can be put down to the silence.
    void silenceMeansADeadConnection()
    {
        const int connects = SocketService::connectCount();
        const int pongs = socket().pongCount();
        QTest::qWait(400);
        QCOMPARE(SocketService::connectCount(), connects);
        QVERIFY(socket().pongCount() > pongs);

        const int saved = SocketService::pingTimeoutMs;
        SocketService::pingTimeoutMs = 400;
        socket().setPingEnabled(false);
        QVERIFY(waitFor([&] { return SocketService::connectCount() > connects; }));
        socket().setPingEnabled(true);
        SocketService::pingTimeoutMs = saved;
        QVERIFY(aliceOnline());
    }

    void closeByUserStopsEveryRetry()
    {
        // An attempt in progress is abandoned.
        socket().stallHandshakes(5);
        socket().dropConnections(alice->id);
        QVERIFY(waitFor([this] { return socket().stalledCount() == 1; }));
        await(SocketService::close());
        QVERIFY(SocketService::closedByUser());
        const qsizetype seen = socket().handshakes().size();
        // Adds up to 800 + 300 + 200 = 1300 ms. That is longer than the connect time-out, a
        // reconnect delay and a live check one after the other, so a retry by any of these ways
        // would have been seen.
        QTest::qWait(SocketService::connectTimeoutMs + 3 * SocketService::reconnectDelayMs
            + 2 * SocketService::liveCheckIntervalMs);
        QCOMPARE(socket().handshakes().size(), seen);
        QVERIFY(!SocketService::isOpen());
        socket().releaseStalled();

        // A pending reconnect is cancelled too.
        SocketService::setClosedByUser(false);
        SocketService::reConnect(200);
        await(SocketService::close());
        // Twice the 200 ms after which the reconnect was due.
        QTest::qWait(400);
        QCOMPARE(socket().handshakes().size(), seen);

        // A close by the user holds only until the next explicit start, which must bring Alice
        // online again.
        await(SocketService::startSocket());
        QVERIFY(aliceOnline());
    }
};

QTEST_GUILESS_MAIN(TestMessagingDelivery)
#include "tst_messaging_delivery.moc"
