// Receipts end to end: Bob's client against the local service, with Alice and Bob's second device
// as protocol peers. Read, chat-read and recall reach the other side and move the states on both.
#include "app/app_wiring.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/quil_encrypt.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/incoming_notifications.h"
#include "messaging/model/message_record.h"
#include "messaging/socket/socket_service.h"
#include "messaging/socket/subscribe_action.h"
#include "service/socket_server.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/socket_test_peer.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QtTest>

#include <memory>

namespace {

// Lets a plain test slot take a coroutine's result as if it were an ordinary call, so that each
// step below starts only once the one before it has finished.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

using TestDb::rows;

// The state of a message in the client's own store. In these tests 2 is held before the message is
// read and 3 after it. A missing row gives -1, which the recall test uses as its sign that the row
// has gone.
int statusOf(const QString &uuid)
{
    const DbRows r = rows("SELECT status FROM message_list WHERE uuid = ?", { uuid });
    return r.isEmpty() ? -1 : r.first().value("status").toInt();
}

bool waitFor(const std::function<bool()> &done, int timeoutMs = 8000)
{
    return SocketTestPeer::waitFor(done, timeoutMs);
}

} // namespace

// Each test gets its own service, store file and connected peers from init(), and cleanup() takes
// them down again, so no test sees another's rows or receipts.
class TestMessagingReceipts : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<SocketTestPeer> alice; // the peer
    std::unique_ptr<SocketTestPeer> bobElsewhere; // Bob's other device
    // Set afresh by each init() and not deleted here. Don't use either pointer once cleanup() has
    // reset the fixture.
    ServiceUser *aliceUser = nullptr;
    ServiceUser *bobUser = nullptr;
    // Counts up across the tests, giving the stores the names receipts_e2e_1, receipts_e2e_2 and
    // so on.
    int scratch = 0;

    LocalService &service() { return svc->service(); }
    QString aliceId() const { return QString::number(aliceUser->id); }
    // Key of the chat with Alice in chat_list and ChatLogic: an id of 7 gives "_7".
    QString chatKey() const { return "_" + aliceId(); }

    // A message from Alice, stored by Bob's client.
    QString fromAlice(const QString &text)
    {
        const QString uuid = alice->sendText(QString::number(bobUser->id), text);
        // QVERIFY leaves its function with a bare return, which a function returning QString can't
        // contain, hence the lambda. A failure is still recorded, but only the lambda is left and
        // the uuid is returned all the same.
        [&] { QVERIFY(waitFor([&] { return statusOf(uuid) == 2; })); }();
        return uuid;
    }

    DbRow storedFromAlice(const QString &uuid)
    {
        QVariantMap m = rows("SELECT * FROM message_list WHERE uuid = ?", { uuid }).value(0);
        // The column yields a plain number; the map passed to sendReadMsg carries the enum value
        // instead, and as unread whatever the row holds.
        m.insert("status", QVariant::fromValue(MessageStatus::unread));
        return m;
    }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("receipts_e2e") + "/prefs.ini");
        // These settings are static, so they are set once, before init() starts a socket. The
        // short intervals let repeated work happen well within the 8 seconds of waitFor.
        SocketService::liveCheckIntervalMs = 100;
        SocketService::pingTimeoutMs = 3000;
        SocketService::reconnectDelayMs = 100;
        SocketService::sendWaitStepMs = 20;
        ImMessageAction::resendIntervalMs = 300;
        ImMessageAction::chatListRefreshDelayMs = 30;
        SubscribeAction::init();
        AppWiring::installMessagingHooks();
        ImMessageAction::init();
        TestUtil::silenceIncomingAlerts();
    }

    void init()
    {
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        Request::resetForTest();
        service().socket().setPingInterval(100);
        const auto users = svc->addFriends({ "alice", "bob" });
        aliceUser = users[0];
        bobUser = users[1];
        TestDb::useScratch(QStringLiteral("receipts_e2e_%1").arg(++scratch));
        // The order matters from here: the store file depends on who is signed in, and the store
        // must be open before the socket can bring messages to put in it.
        svc->signInClient(*bobUser);
        ImMessageAction::beginLoginSession();
        await(ImDb::open());
        // The previous test's cleanup() left this flag set.
        SocketService::setClosedByUser(false);
        await(SocketService::startSocket());
        // The check goes by user id, and the second device shares Bob's. It therefore has to pass
        // before that device connects, or the device's subscription could satisfy it in place of
        // the client's.
        QVERIFY(waitFor([&] { return service().socket().isSubscribed(bobUser->id); }));
        alice = std::make_unique<SocketTestPeer>(service(), aliceUser->id);
        bobElsewhere = std::make_unique<SocketTestPeer>(service(), bobUser->id);
        QVERIFY(alice->connectAndSubscribe());
        QVERIFY(bobElsewhere->connectAndSubscribe());
    }

    void cleanup()
    {
        SocketService::setClosedByUser(true);
        ChatLogic::resetForTest();
        ImMessageAction::dispose();
        await(SocketService::close());
        // The peers were built on the fixture's service, so they go before it.
        alice.reset();
        bobElsewhere.reset();
        svc.reset();
    }

    void readAndChatReadReachThePeerAndTheOtherDevice()
    {
        const QString one = fromAlice("one");
        const QString two = fromAlice("two");
        const QString three = fromAlice("three");
        // The message rows alone don't show that the chat's unread count has caught up, and the
        // later drop from 3 to 2 needs this starting point.
        QVERIFY(waitFor([&] {
            return rows("SELECT count FROM chat_list WHERE uuid = ?", { chatKey() })
                       .value(0)
                       .value("count")
                       .toInt()
                == 3;
        }));

        await(ImMessageAction::sendReadMsg(storedFromAlice(one)));
        QCOMPARE(statusOf(one), 3);
        QVERIFY(waitFor([&] { return alice->responses("read").contains(one); }));
        QVERIFY(waitFor([&] { return bobElsewhere->responses("read").contains(one); }));
        QCOMPARE(rows("SELECT count FROM chat_list WHERE uuid = ?", { chatKey() })
                     .value(0)
                     .value("count")
                     .toInt(),
            2);

        // Covers the two messages still unread. Alice is expected to get a read for each of them,
        // while Bob's other device is checked for the chat-wide chat-read.
        await(ImMessageAction::chatRead(chatKey()));
        QCOMPARE(statusOf(two), 3);
        QCOMPARE(statusOf(three), 3);
        QVERIFY(waitFor([&] {
            return alice->responses("read").contains(two)
                && alice->responses("read").contains(three);
        }));
        QVERIFY(waitFor([&] { return !bobElsewhere->responses("chat-read").isEmpty(); }));
        // A surplus receipt can't be waited for, so this leaves time for one to arrive before the
        // count.
        QTest::qWait(100);
        QCOMPARE(alice->responses("read").count(one), 1); // told once, however many receipts
        // Every receipt was confirmed, so nothing waits for a resend.
        QVERIFY(waitFor([&] { return rows("SELECT * FROM fail_message").isEmpty(); }));
    }

    void readByThePeerMovesTheOwnMessage()
    {
        await(ImMessageAction::send(
            { { "type", "text" }, { "data", "hi Alice" }, { "action", "send" } },
            { { "user_id", aliceId() }, { "name", "Alice" } }));
        // The uuid is looked up by content, which works because the store is new and holds this
        // text once.
        const QString uuid = rows("SELECT uuid FROM message_list WHERE content = 'hi Alice'")
                                 .value(0)
                                 .value("uuid")
                                 .toString();
        // Both sides must have settled before Alice answers: the 2 shows that the later 3 comes
        // from her receipt, and the count shows that she got the message once.
        QVERIFY(waitFor([&] { return statusOf(uuid) == 2 && alice->timesReceived(uuid) == 1; }));
        alice->sendRead(uuid, QString::number(bobUser->id));
        QVERIFY(waitFor([&] { return statusOf(uuid) == 3; }));
    }

    void recallRemovesTheMessageOnBothSides()
    {
        // The peer recalls its message: Bob's copy goes, in the store and in the open chat.
        const QString theirs = fromAlice("oops");
        ChatLogic::init("page", { { "user_id", aliceId() }, { "group_id", "" } });
        await(ChatLogic::queryMessage({ { "user_id", aliceId() }, { "group_id", "" } }, false));
        // Shows that the open chat really holds the message, so that the empty list later means a
        // removal.
        QCOMPARE(ChatLogic::getMessageList(chatKey()).value().size(), 1);
        alice->sendChat({ { "action", "recall" }, { "uuid", theirs },
            { "user_id", QString::number(bobUser->id) }, { "group_id", "" } });
        // The open chat drops it just after the row goes: wait for both.
        QVERIFY(waitFor([&] {
            return statusOf(theirs) == -1 && ChatLogic::getMessageList(chatKey()).value().isEmpty();
        }));
        ChatLogic::dispose("page");

        // Bob recalls his own: the peer hears of it and Bob's row goes when the service agrees.
        await(
            ImMessageAction::send({ { "type", "text" }, { "data", "sorry" }, { "action", "send" } },
                { { "user_id", aliceId() }, { "name", "Alice" } }));
        const QString mine = rows("SELECT uuid FROM message_list WHERE content = 'sorry'")
                                 .value(0)
                                 .value("uuid")
                                 .toString();
        QVERIFY(waitFor([&] { return alice->timesReceived(mine) == 1; }));
        await(ImMessageAction::reCallMessage(mine, "", aliceId()));
        QVERIFY(waitFor([&] { return alice->responses("recall").contains(mine); }));
        QVERIFY(waitFor([&] { return statusOf(mine) == -1; }));
        // The client also remembers the id of a message it recalled, even though the row is gone.
        QVERIFY(ImMessageAction::recalledMessageIds().contains(mine));

        // A local delete stays local.
        const QString kept = fromAlice("keep on the service");
        await(ImMessageAction::deleteMessage(kept));
        QCOMPARE(statusOf(kept), -1);
        // Gives a wrongly sent recall time to reach Alice before its absence is checked.
        QTest::qWait(100);
        QVERIFY(!alice->responses("recall").contains(kept));
        // The lookup is tested first because it gives null for an unknown uuid; the message must
        // both exist on the service and not be marked as recalled.
        QVERIFY(service().store().message(kept) && !service().store().message(kept)->recalled);
    }
};

// Runs without a GUI application, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestMessagingReceipts)
#include "tst_messaging_receipts.moc"
