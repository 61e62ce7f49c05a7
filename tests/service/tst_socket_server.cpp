// The local service's IM socket on its own, with two protocol peers: the handshake checks, the
// relay with its responses, idempotence by uuid, recall, multi-device read and redelivery.
#include "service/service_store.h"
#include "service/socket_server.h"
#include "support/local_service_fixture.h"
#include "support/socket_test_peer.h"

#include <QtTest>

// Runs a real local service for each test and drives its socket with protocol peers signed in as
// Alice, Bob and sometimes Carol. A peer subscribes, sends a frame and collects what comes back;
// the tests then compare the responses, the messages received and the server's own counters. As
// frames travel through the event loop, an expected one is awaited with waitFor(), while an
// unwanted one is ruled out by a short pause or by a later frame that has already arrived.
class TestSocketServer : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    // Both point into the service that svc owns and are set anew by init(). Tests go on using them
    // after adding Carol, so the store must not move its users when it grows.
    ServiceUser *alice = nullptr;
    ServiceUser *bob = nullptr;

    ServiceSocketServer &socket() { return svc->service().socket(); }
    // Gives up after five seconds and returns false, which makes the surrounding QVERIFY fail
    // instead of hanging the run.
    static bool waitFor(const std::function<bool()> &done)
    {
        return SocketTestPeer::waitFor(done, 5000);
    }

private slots:
    // Runs before each test and each data row, so message history, handshake log and counters
    // start fresh and exact counts can be compared.
    void init()
    {
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        alice = &svc->service().addUser("alice", "pw", "Alice");
        bob = &svc->service().addUser("bob", "pw", "Bob");
    }

    // The peers are locals of the test functions and are gone by now, so none outlives the service
    // it was given.
    void cleanup() { svc.reset(); }

    // A refused handshake must leave a 401 in the log and no connection behind. A forged token and
    // an empty one are treated alike.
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
        // Set before the peer connects, so that its pings come every 50 ms. Two pongs are awaited
        // because one would not show that the ping repeats.
        socket().setPingInterval(50);
        SocketTestPeer peer(svc->service(), alice->id);
        QVERIFY(peer.connectAndSubscribe());
        QVERIFY(waitFor([this] { return socket().pongCount() >= 2; }));
        // The shorter interval belongs to this one server; the default stays as it was.
        QCOMPARE(ServiceSocketServer::defaultPingIntervalMs, 5000);
    }

    // The uuid identifies a message. Sending it again is confirmed again, since the sender may
    // have missed the first answer, but it is not delivered a second time.
    void relaysOnceAndConfirmsEveryTime()
    {
        SocketTestPeer a(svc->service(), alice->id);
        SocketTestPeer b(svc->service(), bob->id);
        QVERIFY(a.connectAndSubscribe());
        QVERIFY(b.connectAndSubscribe());
        const QString uuid = a.sendText(b.id(), "hello");
        QVERIFY(waitFor([&] { return b.timesReceived(uuid) == 1; }));
        // Two separate answers: chat-arrived says that the server has the frame, send that the
        // message was accepted for its receiver. A refused message gets the first and then fail in
        // place of the second.
        QVERIFY(waitFor([&] {
            return a.responses("chat-arrived").contains(uuid) && a.responses("send").contains(uuid);
        }));
        const QVariantMap got = b.messages().first();
        // In a one-to-one chat the receiver's user_id names the other side of the chat, so Bob
        // finds Alice there although she addressed the message to him. The empty group_id marks it
        // as not a group message.
        QCOMPARE(got.value("user_id").toString(), a.id());
        QCOMPARE(got.value("send_user_id").toString(), a.id());
        QCOMPARE(got.value("group_id").toString(), QString());
        QCOMPARE(got.value("user").toMap().value("name").toString(), QStringLiteral("Alice"));

        a.sendText(b.id(), "hello", uuid);
        // The second confirmation shows that the repeat has been handled. Without this wait the
        // two counts below could pass simply because the server had not read it yet.
        QVERIFY(waitFor([&] { return a.responses("chat-arrived").count(uuid) == 2; }));
        QCOMPARE(socket().deliveries(uuid, bob->id), 1);
        QCOMPARE(b.timesReceived(uuid), 1);

        // Bob reads it: Alice hears of it once, however often the receipt comes.
        b.sendRead(uuid, a.id());
        b.sendRead(uuid, a.id());
        // A read receipt is confirmed under the message's uuid with ":read" appended, which keeps
        // it apart from the confirmation of the message itself.
        QVERIFY(waitFor([&] { return b.responses("chat-arrived").count(uuid + ":read") == 2; }));
        QVERIFY(waitFor([&] { return !a.responses("read").isEmpty(); }));
        // Leaves time for a wrong second notice to reach Alice before the list is compared.
        QTest::qWait(50);
        QCOMPARE(a.responses("read"), QStringList { uuid });
    }

    // The frame arrives but cannot be delivered, so the sender gets chat-arrived and fail under
    // the same uuid.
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
        // The server must have noticed the departure first. Otherwise the message could be written
        // to the closing connection and the test would not exercise the waiting queue.
        QVERIFY(waitFor([&] { return !socket().isSubscribed(bob->id); }));
        const QString uuid = a.sendText(QString::number(bob->id), "later");
        // The sender is told send although Bob is away: it means accepted, not received.
        QVERIFY(waitFor([&] { return a.responses("send").contains(uuid); }));
        // Without the automatic acknowledgement the server has to keep the message as undelivered,
        // even though this peer has seen it.
        b.autoAck = false;
        QVERIFY(b.connectAndSubscribe());
        QVERIFY(waitFor([&] { return b.timesReceived(uuid) == 1; }));
        // Not acknowledged: it comes again with the next subscription, and then no more.
        b.autoAck = true;
        QVERIFY(b.connectAndSubscribe());
        QVERIFY(waitFor([&] { return b.timesReceived(uuid) == 2; }));
        // Waits until the acknowledgement is at the server. Subscribing again before that could
        // rightly bring the message a third time.
        QVERIFY(waitFor([&] { return !socket().chatFrames(bob->id, "received").isEmpty(); }));
        QVERIFY(b.connectAndSubscribe());
        QTest::qWait(100);
        QCOMPARE(b.timesReceived(uuid), 2);
    }

    // Being connected when the server goes down counts as being away for a moment, so a message
    // sent before Bob returns is held for him.
    void peerConnectedUpToARestartGetsWhatCameMeanwhile()
    {
        SocketTestPeer b(svc->service(), bob->id);
        QVERIFY(b.connectAndSubscribe());
        socket().restart();
        // With no argument the restart is over when the call returns, so the listener is checked
        // without waiting.
        QVERIFY(socket().isListening());
        // The sender is back first.
        SocketTestPeer a(svc->service(), alice->id);
        QVERIFY(a.connectAndSubscribe());
        const QString uuid = a.sendText(QString::number(bob->id), "during the restart");
        QVERIFY(waitFor([&] { return a.responses("send").contains(uuid); }));
        // A new peer object for the same user: what waits is tied to the user and not to the
        // earlier connection.
        SocketTestPeer b2(svc->service(), bob->id);
        QVERIFY(b2.connectAndSubscribe());
        QVERIFY(waitFor([&] { return b2.timesReceived(uuid) == 1; }));
    }

    // The counterpart of the two tests above: a user with no earlier connection gets nothing
    // pushed on subscribing. The message is still accepted and can be found in the store.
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
        // Carol is left out of the member list on purpose; she is the outsider further down.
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
        // The reverse of a one-to-one message: group_id is filled and user_id is empty.
        QCOMPARE(got.value("group_id").toString(), QStringLiteral("G1"));
        QCOMPARE(got.value("user_id").toString(), QString());
        QCOMPARE(got.value("group").toMap().value("name").toString(), QStringLiteral("Hikers"));
        // The sending device does not get its own message back.
        QCOMPARE(a.timesReceived(uuid), 0);

        const QString outsider = c.sendGroupText("G1", "let me in");
        QVERIFY(waitFor([&] { return c.responses("fail").contains(outsider); }));
        QCOMPARE(b.timesReceived(outsider), 0);
    }

    // Each refusal fails the message towards its sender and reaches nobody; a message that may
    // go, sent after it, shows that the refused one is not merely late.
    void refusesWhatTheRulesForbid_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::newRow("blacklisted by the receiver") << "black";
        QTest::newRow("member muted") << "muted";
        QTest::newRow("no speech in the group") << "no speech";
        QTest::newRow("group dissolved") << "dissolved";
    }

    void refusesWhatTheRulesForbid()
    {
        QFETCH(QString, rule);
        ServiceStore &store = svc->service().store();
        ServiceUser &carol = svc->service().addUser("carol", "pw", "Carol");
        socket().setGroup("G1", "Climbers", { carol.id, alice->id, bob->id });
        // References into the live store: the switches set below take effect at once for the
        // running server. The group must exist first, or the pointer would be null.
        ServiceGroup &g = *store.group("G1");
        // Carol has to be the creator, as her message is the one that must still pass when the
        // whole group is silenced.
        g.creator = carol.id;
        SocketTestPeer a(svc->service(), alice->id);
        SocketTestPeer b(svc->service(), bob->id);
        SocketTestPeer c(svc->service(), carol.id);
        QVERIFY(a.connectAndSubscribe());
        QVERIFY(b.connectAndSubscribe());
        QVERIFY(c.connectAndSubscribe());
        const bool oneToOne = rule == "black";
        // The link is directed. Bob's entry for Alice blocks what she sends to him, while her
        // entry for him is untouched, so his message to her can serve as the barrier.
        if (oneToOne)
            store.friendLink(bob->id, alice->id).isBlack = true;
        else if (rule == "muted")
            g.member(alice->id)->stopChat = true;
        else if (rule == "no speech")
            g.stopChat = true;
        else
            g.isStop = true;

        // An empty uuid lets the peer choose one, which it returns; passing that uuid back in
        // sends the very same message again.
        const auto send = [&](const QString &uuid) {
            return oneToOne ? a.sendText(b.id(), "let me through", uuid)
                            : a.sendGroupText("G1", "hi all", uuid);
        };
        const QString refused = send({});
        // A refusal is complete when the frame is confirmed as arrived, answered with fail and not
        // send, and absent from the store. Were it stored, the repeat below would look like a
        // duplicate and be confirmed.
        QVERIFY(waitFor([&] { return a.responses("fail").contains(refused); }));
        QVERIFY(a.responses("chat-arrived").contains(refused));
        QVERIFY(!a.responses("send").contains(refused));
        QVERIFY(!store.message(refused));
        // Resent, it is refused again rather than taken for a stored message.
        send(refused);
        QVERIFY(waitFor([&] { return a.responses("fail").count(refused) == 2; }));

        // In a dissolved group there is no member left who may speak, so no barrier message is
        // possible and the server's delivery count is read instead.
        if (rule == "dissolved") {
            QCOMPARE(socket().deliveries(refused, bob->id), 0);
            return;
        }
        // The creator still speaks under the group-wide rule and to a muted member's group; and
        // Bob's own messages to Alice still go.
        const QString barrier = oneToOne ? b.sendText(a.id(), "my side is open")
                                         : c.sendGroupText("G1", "creator speaking");
        QVERIFY(waitFor([&] { return a.timesReceived(barrier) == 1; }));
        QCOMPARE(b.timesReceived(refused), 0);
        QCOMPARE(c.timesReceived(refused), 0);
    }

    // Every receiver gets the chat under its own name for it, with its own switches.
    void eachReceiverSeesTheChatAsItKeepsIt()
    {
        ServiceStore &store = svc->service().store();
        // Bob's view is changed before anyone connects. Alice's own link and membership keep their
        // defaults, which gives the two sides different expected values for the same message.
        ServiceFriendLink &bobsAlice = store.friendLink(bob->id, alice->id);
        bobsAlice.remarkName = QStringLiteral("Alice Z");
        bobsAlice.remind = false;
        socket().setGroup("G1", "Mute test", { alice->id, bob->id });
        ServiceGroup &g = *store.group("G1");
        g.member(bob->id)->title = QStringLiteral("My mute test");
        g.member(bob->id)->remind = false;
        SocketTestPeer a(svc->service(), alice->id);
        // A second device of the same user. It gets a copy of what Alice sends from the first one.
        SocketTestPeer aliceDesk(svc->service(), alice->id);
        SocketTestPeer b(svc->service(), bob->id);
        QVERIFY(a.connectAndSubscribe());
        QVERIFY(aliceDesk.connectAndSubscribe());
        QVERIFY(b.connectAndSubscribe());
        // Returns an empty map while the message has not come, so the same helper serves for
        // waiting and for reading the fields.
        const auto received = [](const SocketTestPeer &p, const QString &uuid) {
            for (const QVariantMap &m : p.messages()) {
                if (m.value("uuid") == uuid)
                    return m;
            }
            return QVariantMap();
        };

        const QString direct = a.sendText(b.id(), "hi");
        QVERIFY(waitFor([&] { return !received(b, direct).isEmpty(); }));
        QCOMPARE(received(b, direct).value("user").toMap().value("name"), "Alice Z");
        QCOMPARE(received(b, direct).value("remind"), false);
        // Alice's other device names the chat after Bob, not after its author.
        QVERIFY(waitFor([&] { return !received(aliceDesk, direct).isEmpty(); }));
        const QVariantMap own = received(aliceDesk, direct);
        // The copy for the sender's other device carries the chat's name and switch at the top
        // level. A user entry would describe the author, Alice herself, and the chat would get the
        // wrong name.
        QVERIFY(!own.contains("user"));
        QCOMPARE(own.value("name"), "Bob");
        QCOMPARE(own.value("remind"), true);

        const QString line = a.sendGroupText("G1", "hello");
        QVERIFY(waitFor([&] { return !received(b, line).isEmpty(); }));
        // The chat takes Bob's title for the group, yet the author appears as Alice and not under
        // Bob's remark name Alice Z, which is used in their one-to-one chat.
        QCOMPARE(received(b, line).value("group").toMap().value("name"), "My mute test");
        QCOMPARE(received(b, line).value("remind"), false);
        QCOMPARE(received(b, line).value("user").toMap().value("name"), "Alice");

        // A group tip carries the member's own switch, so a row it creates keeps it.
        ServiceJson tip = ServiceJson::object();
        tip["text"] = "%name% joined";
        tip["params"] = ServiceJson::object();
        socket().tellGroup("G1", alice->id, tip);
        // The list is copied once per poll, so that the test for empty and last() look at the same
        // state; last() must not be called on an empty list.
        QVERIFY(waitFor([&] {
            const QList<QVariantMap> all = b.messages();
            return !all.isEmpty() && all.last().value("type") == "tip";
        }));
        QCOMPARE(b.messages().last().value("remind"), false);
        QCOMPARE(b.messages().last().value("group").toMap().value("name"), "My mute test");
        QVERIFY(waitFor([&] {
            const QList<QVariantMap> all = aliceDesk.messages();
            return !all.isEmpty() && all.last().value("type") == "tip";
        }));
        // Alice set neither a title nor the switch, so her copy falls back to the group's own name
        // and to true.
        QCOMPARE(aliceDesk.messages().last().value("remind"), true);
        QCOMPARE(aliceDesk.messages().last().value("group").toMap().value("name"), "Mute test");
    }

    void onlyTheAuthorRecalls()
    {
        SocketTestPeer a(svc->service(), alice->id);
        SocketTestPeer b(svc->service(), bob->id);
        QVERIFY(a.connectAndSubscribe());
        QVERIFY(b.connectAndSubscribe());
        const QString uuid = a.sendText(b.id(), "oops");
        // Bob must have the message first, so that his refused recall is about one he knows and
        // not about an unknown uuid.
        QVERIFY(waitFor([&] { return b.timesReceived(uuid) == 1; }));

        b.sendChat({ { "action", "recall" }, { "uuid", uuid }, { "user_id", a.id() },
            { "group_id", "" } });
        // The refusal goes to Bob alone; once it is there, an empty list at Alice shows that his
        // attempt was not passed on.
        QVERIFY(waitFor([&] { return b.responses("fail").contains(uuid); }));
        QVERIFY(a.responses("recall").isEmpty());

        a.sendChat({ { "action", "recall" }, { "uuid", uuid }, { "user_id", b.id() },
            { "group_id", "" } });
        // A valid recall is reported to both sides, the author included, under the uuid of the
        // recalled message.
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
        // The uuid here is a key for the whole chat and not for a message: with an id of 2 it
        // would read "_2:chat-read".
        const QString key = "_" + QString::number(bob->id) + ":chat-read";
        phone.sendChat({ { "action", "chat-read" }, { "user_id", QString::number(bob->id) },
            { "group_id", "" }, { "uuid", key } });
        QVERIFY(waitFor([&] { return desk.responses("chat-read").contains(key); }));
        // The device that sent the mark just gets its confirmation; the chat-read itself goes to
        // the user's other devices.
        QVERIFY(phone.responses("chat-read").isEmpty());
        QVERIFY(phone.responses("chat-arrived").contains(key));
    }

    // A call involves single devices, not just users. The server stamps each call frame with
    // client_md5, the mark of the sending device, and a frame whose payload names such a mark goes
    // to that device alone. Frames are told apart by uuid: T1 is the call, K1 and K2 are the asks,
    // N1 is the answer.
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
        // The payload is itself JSON but travels as a string in data, so its action is separate
        // from the action of the frame around it.
        const auto callFrame = [](const QString &to, const QString &uuid, const QString &payload) {
            return QVariantMap { { "uuid", uuid }, { "user_id", to }, { "type", "call" },
                { "action", "call" }, { "data", payload } };
        };
        // Searches from the newest frame backwards and passes over frames of other types, such as
        // confirmations. Gives an empty map when no call frame has come.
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
        // An MD5 digest in hex has 32 characters. Both of Bob's devices must see the same value,
        // since it describes Alice's device and not the receiver.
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
        // Read before the desk asks, because lastCall(a) moves on to K2 afterwards.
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
        // The desk's newest call frame must still be T1 after this pause; had the answer gone to
        // both devices, it would be N1.
        QTest::qWait(100);
        QCOMPARE(lastCall(desk).value("uuid"), "T1");
        // The phone replies under the call's token: the desk is told to stop, the phone is not.
        phone.sendChat(callFrame(aliceId, "T1", R"({"action":"reply","accept":true})"));
        // The stop is a call frame too, but its action stands in the frame itself and not in the
        // payload.
        QVERIFY(waitFor([&] { return lastCall(desk).value("action") == "cancel_call"; }));
        // Alice's newest call frame was K2, so T1 here can be nothing but the phone's reply.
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
        // Called with a delay the restart is not over at once, so the test waits first for the
        // connection to drop and then for the listener to return.
        socket().restart(100);
        QVERIFY(waitFor([&] { return !a.isConnected(); }));
        QVERIFY(waitFor([&] { return socket().isListening(); }));
        // The port must stay the same, or clients that know the old address could not reconnect.
        QCOMPARE(socket().port(), port);
        QVERIFY(a.connectAndSubscribe());
        a.sendText(QString::number(bob->id), "kept", uuid);
        // One confirmation dates from before the restart and one from after it. The accepted count
        // stays at 1, so the uuid was still known and the repeat was not taken for a new message.
        QVERIFY(waitFor([&] { return a.responses("chat-arrived").count(uuid) == 2; }));
        QCOMPARE(socket().acceptedCount(), 1);
    }
};

// Sockets need an event loop but no display, so a core application will do.
QTEST_GUILESS_MAIN(TestSocketServer)
#include "tst_socket_server.moc"
