// The local service's IM socket on its own, with two protocol peers: the handshake checks, the
// relay with its responses, idempotence by uuid, recall, multi-device read and redelivery.
#include "service/service_store.h"
#include "service/socket_server.h"
#include "support/local_service_fixture.h"
#include "support/socket_test_peer.h"

#include <QtTest>

class TestSocketServer : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    ServiceUser *alice = nullptr;
    ServiceUser *bob = nullptr;

    ServiceSocketServer &socket() { return svc->service().socket(); }
    static bool waitFor(const std::function<bool()> &done)
    {
        return SocketTestPeer::waitFor(done, 5000);
    }

private slots:
    void init()
    {
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        alice = &svc->service().addUser("alice", "pw", "Alice");
        bob = &svc->service().addUser("bob", "pw", "Bob");
    }

    void cleanup() { svc.reset(); }

    void handshakeWithoutASessionIsRefused()
    {
        SocketTestPeer peer(svc->service(), alice->id);
        peer.setToken("forged");
        QVERIFY(!peer.open());
        QCOMPARE(socket().handshakes().last().status, 401);
        QCOMPARE(socket().connectionCount(), 0);

        peer.setToken(QString());
        QVERIFY(!peer.open());
        QCOMPARE(socket().handshakes().last().status, 401);
    }

    void pingsEveryClient()
    {
        socket().setPingInterval(50);
        SocketTestPeer peer(svc->service(), alice->id);
        QVERIFY(peer.connectAndSubscribe());
        QVERIFY(waitFor([this] { return socket().pongCount() >= 2; }));
        QCOMPARE(ServiceSocketServer::defaultPingIntervalMs, 5000);
    }

    void relaysOnceAndConfirmsEveryTime()
    {
        SocketTestPeer a(svc->service(), alice->id);
        SocketTestPeer b(svc->service(), bob->id);
        QVERIFY(a.connectAndSubscribe());
        QVERIFY(b.connectAndSubscribe());
        const QString uuid = a.sendText(b.id(), "hello");
        QVERIFY(waitFor([&] { return b.timesReceived(uuid) == 1; }));
        QVERIFY(waitFor([&] {
            return a.responses("chat-arrived").contains(uuid) && a.responses("send").contains(uuid);
        }));
        const QVariantMap got = b.messages().first();
        QCOMPARE(got.value("user_id").toString(), a.id());
        QCOMPARE(got.value("send_user_id").toString(), a.id());
        QCOMPARE(got.value("group_id").toString(), QString());
        QCOMPARE(got.value("user").toMap().value("name").toString(), QStringLiteral("Alice"));

        a.sendText(b.id(), "hello", uuid);
        QVERIFY(waitFor([&] { return a.responses("chat-arrived").count(uuid) == 2; }));
        QCOMPARE(socket().deliveries(uuid, bob->id), 1);
        QCOMPARE(b.timesReceived(uuid), 1);

        // Bob reads it: Alice hears of it once, however often the receipt comes.
        b.sendRead(uuid, a.id());
        b.sendRead(uuid, a.id());
        QVERIFY(waitFor([&] { return b.responses("chat-arrived").count(uuid + ":read") == 2; }));
        QVERIFY(waitFor([&] { return !a.responses("read").isEmpty(); }));
        QTest::qWait(50);
        QCOMPARE(a.responses("read"), QStringList { uuid });
    }

    void unknownPeerFails()
    {
        SocketTestPeer a(svc->service(), alice->id);
        QVERIFY(a.connectAndSubscribe());
        const QString uuid = a.sendText("999999", "anyone?");
        QVERIFY(waitFor([&] { return a.responses("fail").contains(uuid); }));
        QVERIFY(a.responses("chat-arrived").contains(uuid));
    }

    void peerBackSoonGetsItWhenItSubscribes()
    {
        SocketTestPeer a(svc->service(), alice->id);
        QVERIFY(a.connectAndSubscribe());
        SocketTestPeer b(svc->service(), bob->id);
        // Away only for a moment: what it missed comes with its next subscription.
        QVERIFY(b.connectAndSubscribe());
        b.close();
        QVERIFY(waitFor([&] { return !socket().isSubscribed(bob->id); }));
        const QString uuid = a.sendText(QString::number(bob->id), "later");
        QVERIFY(waitFor([&] { return a.responses("send").contains(uuid); }));
        b.autoAck = false;
        QVERIFY(b.connectAndSubscribe());
        QVERIFY(waitFor([&] { return b.timesReceived(uuid) == 1; }));
        // Not acknowledged: it comes again with the next subscription, and then no more.
        b.autoAck = true;
        QVERIFY(b.connectAndSubscribe());
        QVERIFY(waitFor([&] { return b.timesReceived(uuid) == 2; }));
        QVERIFY(waitFor([&] { return !socket().chatFrames(bob->id, "received").isEmpty(); }));
        QVERIFY(b.connectAndSubscribe());
        QTest::qWait(100);
        QCOMPARE(b.timesReceived(uuid), 2);
    }

    void peerConnectedUpToARestartGetsWhatCameMeanwhile()
    {
        SocketTestPeer b(svc->service(), bob->id);
        QVERIFY(b.connectAndSubscribe());
        socket().restart();
        QVERIFY(socket().isListening());
        // The sender is back first.
        SocketTestPeer a(svc->service(), alice->id);
        QVERIFY(a.connectAndSubscribe());
        const QString uuid = a.sendText(QString::number(bob->id), "during the restart");
        QVERIFY(waitFor([&] { return a.responses("send").contains(uuid); }));
        SocketTestPeer b2(svc->service(), bob->id);
        QVERIFY(b2.connectAndSubscribe());
        QVERIFY(waitFor([&] { return b2.timesReceived(uuid) == 1; }));
    }

    void peerAwayLongCatchesUpThroughTheSyncOnly()
    {
        // Never connected: the message waits in the history, not in the socket.
        SocketTestPeer a(svc->service(), alice->id);
        QVERIFY(a.connectAndSubscribe());
        const QString uuid = a.sendText(QString::number(bob->id), "while you were out");
        QVERIFY(waitFor([&] { return a.responses("send").contains(uuid); }));
        SocketTestPeer b(svc->service(), bob->id);
        QVERIFY(b.connectAndSubscribe());
        QTest::qWait(100);
        QCOMPARE(b.timesReceived(uuid), 0);
        QVERIFY(svc->service().store().message(uuid));
    }

    void groupsReachEveryMemberAndOnlyMembersMaySend()
    {
        ServiceUser &carol = svc->service().addUser("carol", "pw", "Carol");
        socket().setGroup("G1", "Hikers", { alice->id, bob->id });
        SocketTestPeer a(svc->service(), alice->id);
        SocketTestPeer b(svc->service(), bob->id);
        SocketTestPeer c(svc->service(), carol.id);
        QVERIFY(a.connectAndSubscribe());
        QVERIFY(b.connectAndSubscribe());
        QVERIFY(c.connectAndSubscribe());
        const QString uuid = a.sendGroupText("G1", "trail at 9");
        QVERIFY(waitFor([&] { return b.timesReceived(uuid) == 1; }));
        const QVariantMap got = b.messages().first();
        QCOMPARE(got.value("group_id").toString(), QStringLiteral("G1"));
        QCOMPARE(got.value("user_id").toString(), QString());
        QCOMPARE(got.value("group").toMap().value("name").toString(), QStringLiteral("Hikers"));
        QCOMPARE(a.timesReceived(uuid), 0);

        const QString outsider = c.sendGroupText("G1", "let me in");
        QVERIFY(waitFor([&] { return c.responses("fail").contains(outsider); }));
        QCOMPARE(b.timesReceived(outsider), 0);
    }

    void onlyTheAuthorRecalls()
    {
        SocketTestPeer a(svc->service(), alice->id);
        SocketTestPeer b(svc->service(), bob->id);
        QVERIFY(a.connectAndSubscribe());
        QVERIFY(b.connectAndSubscribe());
        const QString uuid = a.sendText(b.id(), "oops");
        QVERIFY(waitFor([&] { return b.timesReceived(uuid) == 1; }));

        b.sendChat({ { "action", "recall" }, { "uuid", uuid }, { "user_id", a.id() },
            { "group_id", "" } });
        QVERIFY(waitFor([&] { return b.responses("fail").contains(uuid); }));
        QVERIFY(a.responses("recall").isEmpty());

        a.sendChat({ { "action", "recall" }, { "uuid", uuid }, { "user_id", b.id() },
            { "group_id", "" } });
        QVERIFY(waitFor([&] {
            return a.responses("recall").contains(uuid) && b.responses("recall").contains(uuid);
        }));
    }

    void chatReadReachesTheUsersOtherDevices()
    {
        SocketTestPeer phone(svc->service(), alice->id);
        SocketTestPeer desk(svc->service(), alice->id);
        QVERIFY(phone.connectAndSubscribe());
        QVERIFY(desk.connectAndSubscribe());
        const QString key = "_" + QString::number(bob->id) + ":chat-read";
        phone.sendChat({ { "action", "chat-read" }, { "user_id", QString::number(bob->id) },
            { "group_id", "" }, { "uuid", key } });
        QVERIFY(waitFor([&] { return desk.responses("chat-read").contains(key); }));
        QVERIFY(phone.responses("chat-read").isEmpty());
        QVERIFY(phone.responses("chat-arrived").contains(key));
    }

    void callFramesCarryTheDeviceAndReplyStopsTheOtherDevices()
    {
        SocketTestPeer a(svc->service(), alice->id);
        SocketTestPeer phone(svc->service(), bob->id);
        SocketTestPeer desk(svc->service(), bob->id);
        QVERIFY(a.connectAndSubscribe());
        QVERIFY(phone.connectAndSubscribe());
        QVERIFY(desk.connectAndSubscribe());
        const QString bobId = QString::number(bob->id);
        const QString aliceId = QString::number(alice->id);
        const auto callFrame = [](const QString &to, const QString &uuid, const QString &payload) {
            return QVariantMap { { "uuid", uuid }, { "user_id", to }, { "type", "call" },
                { "action", "call" }, { "data", payload } };
        };
        const auto lastCall = [](const SocketTestPeer &p) {
            for (qsizetype i = p.chatFrames().size() - 1; i >= 0; --i) {
                if (p.chatFrames()[i].value("type") == "call")
                    return p.chatFrames()[i];
            }
            return QVariantMap();
        };
        // The calling frame reaches every device of the callee, marked with the caller's device.
        a.sendChat(callFrame(bobId, "T1", R"({"type":"video","action":"calling"})"));
        QVERIFY(waitFor([&] { return !lastCall(phone).isEmpty() && !lastCall(desk).isEmpty(); }));
        const QString aliceMd5 = lastCall(phone).value("client_md5").toString();
        QCOMPARE(aliceMd5.size(), 32);
        QCOMPARE(lastCall(desk).value("client_md5").toString(), aliceMd5);
        QCOMPARE(lastCall(phone).value("send_user_id").toString(), aliceId);
        QCOMPARE(lastCall(phone).value("user").toMap().value("name"), "Alice");
        // Each device asks; the two asks carry different marks.
        phone.sendChat(callFrame(aliceId, "K1",
            QString(R"({"action":"ask","token":"T1","type":"video","client_md5":"%1"})")
                .arg(aliceMd5)));
        QVERIFY(waitFor([&] { return lastCall(a).value("uuid") == "K1"; }));
        const QString phoneMd5 = lastCall(a).value("client_md5").toString();
        desk.sendChat(callFrame(aliceId, "K2",
            QString(R"({"action":"ask","token":"T1","type":"video","client_md5":"%1"})")
                .arg(aliceMd5)));
        QVERIFY(waitFor([&] { return lastCall(a).value("uuid") == "K2"; }));
        QVERIFY(lastCall(a).value("client_md5").toString() != phoneMd5);
        // An answer addressed to the phone reaches the phone only.
        a.sendChat(callFrame(bobId, "N1",
            QString(R"({"action":"answer","token":"T1","type":"video","client_md5":"%1"})")
                .arg(phoneMd5)));
        QVERIFY(waitFor([&] { return lastCall(phone).value("uuid") == "N1"; }));
        QTest::qWait(100);
        QCOMPARE(lastCall(desk).value("uuid"), "T1");
        // The phone replies under the call's token: the desk is told to stop, the phone is not.
        phone.sendChat(callFrame(aliceId, "T1", R"({"action":"reply","accept":true})"));
        QVERIFY(waitFor([&] { return lastCall(desk).value("action") == "cancel_call"; }));
        QVERIFY(waitFor([&] { return lastCall(a).value("uuid") == "T1"; }));
        QVERIFY(lastCall(phone).value("action") != "cancel_call");
    }

    void restartKeepsWhatWasRelayed()
    {
        SocketTestPeer a(svc->service(), alice->id);
        QVERIFY(a.connectAndSubscribe());
        const QString uuid = a.sendText(QString::number(bob->id), "kept");
        QVERIFY(waitFor([&] { return a.responses("send").contains(uuid); }));
        const quint16 port = socket().port();
        socket().restart(100);
        QVERIFY(waitFor([&] { return !a.isConnected(); }));
        QVERIFY(waitFor([&] { return socket().isListening(); }));
        QCOMPARE(socket().port(), port);
        QVERIFY(a.connectAndSubscribe());
        a.sendText(QString::number(bob->id), "kept", uuid);
        QVERIFY(waitFor([&] { return a.responses("chat-arrived").count(uuid) == 2; }));
        QCOMPARE(socket().acceptedCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSocketServer)
#include "tst_socket_server.moc"
