// The dispatch of incoming call frames on one device, frames handed in directly: busy answers,
// token and sender checks, duplicates, late frames, and the payloads the senders write.
#include "calls/call_signal.h"
#include "calls/quil_call.h"
#include "calls/video_caller.h"
#include "foundation/quil_sound.h"
#include "support/call_relay.h"
#include "support/fake_rtc_backend.h"
#include "support/recording_ui.h"
#include "support/silent_sound.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Hands single call frames to one device's CallSignal and checks what it sends, what it records
// and whether it rings. Each test gets a fresh relay and device from init(), and setUp() brings it
// into a named state and then empties the lists, so that only the reaction to the tested frame is
// counted. The device is user 5, its peer is user 7 and user 8 is a stranger. A frame's uuid
// matters twice: it marks duplicates, and the uuid of a "calling" frame becomes the token that
// later frames must carry.
QVariantMap frame(const QString &sender, const QString &uuid, const QString &payload,
    const QString &md5 = QStringLiteral("m7"))
{
    return { { "uuid", uuid }, { "user_id", sender }, { "send_user_id", sender },
        { "type", "call" }, { "action", "call" }, { "data", payload }, { "client_md5", md5 },
        { "name", "Peer " + sender } };
}

} // namespace

class TestCallSignal : public QObject {
    Q_OBJECT
    SilentSound sound;
    // Owns the device that me points to, so me is valid from init() until cleanup() resets the
    // relay.
    std::unique_ptr<CallRelay> relay;
    FakeRtcBackend backend;
    CallRelay::Device *me = nullptr;

    CallSignal &sig() { return me->device->signal(); }
    VideoCaller &vc() { return me->device->caller(); }
    QuilCall &eng() { return me->device->engine(); }

    // The device's state before the frame: "idle", "asking" (about user 7's call "T"),
    // "ringing" (user 7's call), "calling" (this device calls user 7, token "T").
    void setUp(const QString &state)
    {
        // Ringing is reached through asking: the calling frame's uuid "T" becomes the token, and
        // the answer carrying "T" makes the device ring. The tested states thus come from the real
        // dispatch and not from flags set by hand.
        if (state == "asking" || state == "ringing") {
            sig().callWakeup(frame("7", "T", R"({"type":"video","action":"calling"})"));
            if (state == "ringing")
                sig().callWakeup(
                    frame("7", "A1", R"({"action":"answer","token":"T","type":"video"})"));
        } else if (state == "calling") {
            vc().show({ { "user_id", "7" } }, false, true);
            // Replaces the token of the placed call with a fixed one, so that the rows can write
            // it literally into their JSON.
            vc().callToken = "T";
        }
        // Reaching the state sends frames of its own, such as the "ask" that answers the calling
        // frame. They must not be counted with the reaction under test.
        me->sent.clear();
        me->records.clear();
    }

private slots:
    void initTestCase() { QuilSound::useBackend(&sound); }
    void cleanupTestCase() { QuilSound::useBackend(nullptr); }
    void init()
    {
        // Assigned in place, so the backend's address stays the same while its state starts afresh
        // for each test.
        backend = FakeRtcBackend();
        relay = std::make_unique<CallRelay>();
        me = &relay->add("5", "Me", &backend);
    }
    void cleanup() { relay.reset(); }

    void dispatch_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<bool>("ringing");

        // An audio call, while the one in setUp() is a video call. Its token would be "F1", the
        // uuid that dispatch() gives to the tested frame.
        const QString calling = R"({"type":"audio","action":"calling"})";
        QTest::newRow("calling while free: ask")
            << "idle"
            << "7" << calling << QStringList { "ask" } << QStringList {} << false;
        QTest::newRow("calling from another while asking: busy")
            << "asking"
            << "8" << calling << QStringList { "cancel" } << QStringList { "busy" } << false;
        // The second caller is turned away with a cancel and leaves a busy record, but the first
        // call goes on ringing.
        QTest::newRow("calling from another while ringing: busy")
            << "ringing"
            << "8" << calling << QStringList { "cancel" } << QStringList { "busy" } << true;
        QTest::newRow("calling again from the own peer: ignored")
            << "ringing"
            << "7" << calling << QStringList {} << QStringList {} << true;
        // The sender is the device's own user id, so the frame is this user's own call coming back
        // and gets no answer.
        QTest::newRow("calling from the own user: an echo")
            << "idle"
            << "5" << calling << QStringList {} << QStringList {} << false;
        QTest::newRow("ask with the token: answer")
            << "calling"
            << "7"
            << R"({"action":"ask","token":"T","type":"audio"})" << QStringList { "answer" }
            << QStringList {} << false;
        QTest::newRow("ask with another token") << "calling"
                                                << "7"
                                                << R"({"action":"ask","token":"X","type":"audio"})"
                                                << QStringList {} << QStringList {} << false;
        QTest::newRow("ask without a token")
            << "calling"
            << "7"
            << R"({"action":"ask","type":"audio"})" << QStringList {} << QStringList {} << false;
        // The token alone is not enough: it is right here, but the sender is not the user being
        // called.
        QTest::newRow("ask with the token from someone else")
            << "calling"
            << "8"
            << R"({"action":"ask","token":"T","type":"audio"})" << QStringList {} << QStringList {}
            << false;
        // "T" is the uuid of the calling frame from setUp(), which this device asked about. Only
        // the answer to that ask starts the ringing.
        QTest::newRow("answer with the token: rings")
            << "asking"
            << "7"
            << R"({"action":"answer","token":"T","type":"video"})" << QStringList {}
            << QStringList {} << true;
        QTest::newRow("answer with another token")
            << "asking"
            << "7"
            << R"({"action":"answer","token":"X","type":"video"})" << QStringList {}
            << QStringList {} << false;
        QTest::newRow("answer from someone else")
            << "asking"
            << "8"
            << R"({"action":"answer","token":"T","type":"video"})" << QStringList {}
            << QStringList {} << false;
        // The ringing stops and dispatch writes no record on the called side. The same action from
        // user 8 in the next row changes nothing.
        QTest::newRow("peer cancels while ringing: no record")
            << "ringing"
            << "7"
            << R"({"type":"cancel","action":"cancel"})" << QStringList {} << QStringList {}
            << false;
        QTest::newRow("cancel from a stranger while ringing")
            << "ringing"
            << "8"
            << R"({"type":"cancel","action":"cancel"})" << QStringList {} << QStringList {} << true;
        QTest::newRow("hang_up from a stranger")
            << "ringing"
            << "8"
            << R"({"action":"hang_up"})" << QStringList {} << QStringList {} << true;
        QTest::newRow("busy cancel to the caller")
            << "calling"
            << "7"
            << R"({"type":"busy","action":"cancel"})" << QStringList {} << QStringList { "busy" }
            << false;
        // The payload's type is not simply copied into the record: "busy" stays "busy", but
        // "error" is recorded as "cancel".
        QTest::newRow("peer cancel with type error: a cancel record")
            << "calling"
            << "7"
            << R"({"type":"error","action":"cancel"})" << QStringList {} << QStringList { "cancel" }
            << false;
        // Valid JSON, but an array and not an object, so there is no action to read and nothing
        // happens.
        QTest::newRow("payload not a map")
            << "idle"
            << "7"
            << R"(["calling"])" << QStringList {} << QStringList {} << false;
        QTest::newRow("no sender") << "idle"
                                   << "" << calling << QStringList {} << QStringList {} << false;
    }
    void dispatch()
    {
        QFETCH(QString, state);
        QFETCH(QString, sender);
        QFETCH(QString, payload);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, records);
        QFETCH(bool, ringing);
        RecordingUi ui;
        setUp(state);
        // "F1" differs from "T" and "A1" used in setUp(), so the frame is not taken for a
        // duplicate of one of those.
        sig().callWakeup(frame(sender, "F1", payload));
        // Lets queued work run before the comparison; otherwise a row that expects nothing could
        // pass just by looking too early.
        QCoreApplication::processEvents();
        QCOMPARE(CallRelay::actions(*me), sent);
        QCOMPARE(CallRelay::recordTypes(*me), records);
        // isCalling stands for ringing on the called side. It is false for a device that is
        // placing a call, so the "calling" rows expect false.
        QCOMPARE(vc().isCalling, ringing);
    }

    void duplicatesActOnce()
    {
        setUp("calling");
        // The same map goes in twice, with uuid "F1" both times, and is answered once. The third
        // frame has a new uuid and client_md5 "m8", as from a second device of user 7, and gets
        // its own answer: two in all.
        const QVariantMap ask = frame("7", "F1", R"({"action":"ask","token":"T","type":"audio"})");
        sig().callWakeup(ask);
        sig().callWakeup(ask); // the resend queue sent it again
        sig().callWakeup(frame("7", "F2", R"({"action":"ask","token":"T","type":"audio"})", "m8"));
        // One answer per asking device.
        QCOMPARE(CallRelay::actions(*me), (QStringList { "answer", "answer" }));
        QCOMPARE(eng().callStatus, CallStatus::waiting);
    }

    void lateAskNeverMovesTheCallerBack()
    {
        setUp("calling");
        // Puts the call one step further by hand. The ask has the right token and would move a
        // calling engine to waiting, as the test above shows, but here the status must stay.
        eng().callStatus = CallStatus::connecting;
        sig().callWakeup(frame("7", "F1", R"({"action":"ask","token":"T","type":"audio"})"));
        QCOMPARE(eng().callStatus, CallStatus::connecting);
    }

    void cancelCallOnlyWhereItRings_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("ringing") << "ringing" << QStringList { "stop" };
        // Asking counts as well: the call is recorded as stopped even though the device has not
        // rung yet.
        QTest::newRow("asking") << "asking" << QStringList { "stop" };
        QTest::newRow("idle") << "idle" << QStringList {};
        QTest::newRow("placing a call") << "calling" << QStringList {};
    }
    void cancelCallOnlyWhereItRings()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, records);
        RecordingUi ui;
        setUp(state);
        // Taken before the frame, so that the last check shows a cancel_call leaves a call placed
        // by this device as it was.
        const bool wasCalling = eng().callStatus == CallStatus::calling;
        // Handled before the payload: "data" is empty.
        sig().callWakeup(
            { { "uuid", "C1" }, { "type", "call" }, { "action", "cancel_call" }, { "data", "" } });
        QTRY_COMPARE(CallRelay::recordTypes(*me), records);
        if (!records.isEmpty()) {
            // The frame names no user, so the 7 in the record has to come from the call the device
            // itself was holding.
            QCOMPARE(me->records[0].value("chat_user_id"), "7");
            QVERIFY(!vc().isCalling && !vc().isAsking);
        }
        QCOMPARE(eng().callStatus == CallStatus::calling, wasCalling);
    }

    void askTimerClearsOnlyItsOwnAsk()
    {
        // Static and read when an ask starts, so it is set before setUp(). Counted from the first
        // ask, its timer is due at about 200 ms; the second ask starts at about 120 and is due at
        // about 320. The look at about 240 falls between the two.
        CallSignal::askMs = 200;
        setUp("ringing");
        QTest::qWait(120);
        // The peer gives up and calls again: the first ask's timer must not clear the second.
        sig().callWakeup(frame("7", "F1", R"({"type":"cancel","action":"cancel"})"));
        QVERIFY(!vc().isCalling);
        // The uuid "T2" becomes the new token, which is how the two asks can be told apart.
        sig().callWakeup(frame("7", "T2", R"({"type":"audio","action":"calling"})"));
        QVERIFY(vc().isAsking);
        QTest::qWait(120); // T's timer has fired by now, T2's not yet
        QCOMPARE(vc().callToken, "T2");
        QVERIFY(vc().isAsking);
        QTRY_VERIFY(!vc().isAsking); // then its own timer does
        QVERIFY(vc().callToken.isEmpty());
        // Puts the shared value back for the tests that follow.
        CallSignal::askMs = 10000;
    }

    void replyCarriesTheRingingToken()
    {
        setUp("ringing");
        QVERIFY(vc().callToken.isEmpty()); // ringing clears the asked token
        vc().acceptRinging();
        // The reply is sent some time after acceptRinging() returns, so it is waited for.
        QTRY_VERIFY(CallRelay::actions(*me).contains("reply"));
        const QVariantMap reply = me->sent[CallRelay::actions(*me).indexOf("reply")];
        // callToken is already empty here, so the ringing call must keep its token elsewhere for
        // the reply to name the right call.
        QCOMPARE(reply.value("uuid"), "T");
        QCOMPARE(reply.value("accept"), true);
    }

    void refusingTwiceSendsOneReply()
    {
        setUp("ringing");
        vc().refuseRinging();
        vc().refuseRinging();
        // The first refusal ends the ringing, so the second finds nothing to refuse and adds
        // neither a reply nor a record.
        QCOMPARE(CallRelay::actions(*me), QStringList { "reply" });
        QCOMPARE(me->sent[0].value("uuid"), "T");
        QCOMPARE(me->sent[0].value("accept"), false);
        QCOMPARE(CallRelay::recordTypes(*me), QStringList { "refuse" });
    }

    void payloadsInTheirKeyOrder()
    {
        QStringList texts;
        CallPorts &p = me->device->ports;
        // Replaces the device's send port, so each payload's text lands in the list and can be
        // compared character by character.
        p.send = [&texts](const QVariantMap &f) { texts << f.value("data").toString(); };
        vc().callToken = "T";
        sig().callReply("7", true);
        sig().cancelCall("7", "busy");
        sig().hangUp("7");
        sig().callAskOrAnswer("7", "m7", "video", true);
        // The candidate's keys must come out with sdpMid before sdpMLineIndex. A QVariantMap sorts
        // them the other way round, so the payload cannot simply be written in map order.
        sig().sendIceCandidate("7",
            { { "candidate", "c" }, { "sdpMid", "audio0" }, { "sdpMLineIndex", 0 } }, "m7", false);
        QCOMPARE(texts,
            (QStringList { R"({"action":"reply","accept":true})",
                R"({"type":"busy","action":"cancel"})", R"({"action":"hang_up"})",
                R"({"action":"answer","token":"T","type":"video","client_md5":"m7"})",
                R"({"type":"peer","action":"candidate","candidate":{"candidate":"c","sdpMid":"audio0","sdpMLineIndex":0},"client_md5":"m7"})" }));
        // An empty token is written as null, neither left out nor written as an empty string.
        // Without the last argument the action is "ask".
        vc().callToken.clear();
        sig().callAskOrAnswer("7", "m7", "audio");
        QCOMPARE(texts.last(), R"({"action":"ask","token":null,"type":"audio","client_md5":"m7"})");
    }
};

QTEST_MAIN(TestCallSignal)
#include "tst_call_signal.moc"
