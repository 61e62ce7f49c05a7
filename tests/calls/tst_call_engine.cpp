// Two or three devices joined by an in-memory relay, media scripted: how calls start, connect,
// and end, and what each side records and shows.
#include "calls/call_signal.h"
#include "calls/quil_call.h"
#include "calls/video_caller.h"
#include "foundation/detached_task.h"
#include "foundation/quil_sound.h"
#include "support/call_relay.h"
#include "support/fake_rtc_backend.h"
#include "support/recording_ui.h"
#include "support/silent_sound.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Builds the map that VideoCaller::show() takes as the other party. The user_id goes in as is, so
// later checks can compare it with a record's chat_user_id or the ringing user.
QVariantMap peerOf(const CallRelay::Device &d)
{
    return { { "user_id", d.userId }, { "name", d.name }, { "avatar", "" } };
}

// A record carries its details as JSON text under "data", so they have to be parsed before a field
// can be read. Text that does not parse yields an empty map, and a missing number then reads as 0
// through toInt().
QVariantMap recordData(const QVariantMap &record)
{
    return QJsonDocument::fromJson(record.value("data").toString().toUtf8())
        .object()
        .toVariantMap();
}

} // namespace

// Each test places a call through VideoCaller, lets the relay carry the frames between the
// devices, and plays the network by making the fake connections report their states. Results are
// read from what the devices logged: frames sent, records kept, wake-lock changes and toasts. QTRY
// checks run the event loop until the condition holds, so they follow steps that need the relay or
// a timer; plain checks demand the result at once.
class TestCallEngine : public QObject {
    Q_OBJECT
    SilentSound sound;
    // The relay owns the devices; a and b only point into it, and each device is handed a pointer
    // to one of the backends here. Tests go on using a and b after adding further devices, so
    // add() must leave existing ones where they are.
    std::unique_ptr<CallRelay> relay;
    FakeRtcBackend backendA;
    FakeRtcBackend backendB;
    FakeRtcBackend backendB2;
    CallRelay::Device *a = nullptr;
    CallRelay::Device *b = nullptr;

    QuilCall &eng(CallRelay::Device *d) { return d->device->engine(); }
    VideoCaller &vc(CallRelay::Device *d) { return d->device->caller(); }

    // A calls B and B's device rings.
    void ring(bool video = true)
    {
        // Returns once B reports an incoming call, not once anybody answers. A failed check leaves
        // only this helper: the failure is recorded, but the test that called it runs on.
        vc(a).show(peerOf(*b), video, true);
        QTRY_VERIFY(vc(b).isCalling);
    }
    void connectAll()
    {
        // A report can reach only a connection that exists, so both sides must have built their
        // two first. A reports "completed" and B "connected" because the engine has to accept
        // either state as connected.
        QTRY_COMPARE(backendA.connections.size(), 2);
        QTRY_COMPARE(backendB.connections.size(), 2);
        backendA.reportAll("completed");
        backendB.reportAll("connected");
        QTRY_COMPARE(eng(a).connectState, ConnectState::connected);
        QTRY_COMPARE(eng(b).connectState, ConnectState::connected);
    }

private slots:
    void initTestCase()
    {
        // The sound backend is set for the whole process and points at a member of this object, so
        // cleanupTestCase() takes it out again before the object goes.
        QuilSound::useBackend(&sound);
        // Talk time advances every 20 ms here, so a test can see several counted seconds without
        // waiting for real ones.
        QuilCall::talkTickMs = 20;
    }
    void cleanupTestCase() { QuilSound::useBackend(nullptr); }
    void init()
    {
        // Fresh backends drop the connections, media requests and missing devices scripted by the
        // test before. This comes before the relay is built, since the new devices receive these
        // same addresses.
        backendA = FakeRtcBackend();
        backendB = FakeRtcBackend();
        backendB2 = FakeRtcBackend();
        relay = std::make_unique<CallRelay>();
        a = &relay->add("1", "Alice", &backendA);
        b = &relay->add("2", "Bob", &backendB);
        // These limits are static and some tests shorten them, so they are put back before each
        // test. The first two are far longer than a QTRY wait, so no timer ends a call in a test
        // that does not ask for it.
        QuilCall::noAnswerMs = 60000;
        QuilCall::connectTimeoutMs = 30000;
        QuilCall::failDelayMs = 2000;
    }
    // Qt Test runs this after each test function and each data row, also when a check failed. The
    // devices go here, while the backends they point to are still alive; left to the destructor,
    // the backends would go first, being declared after the relay.
    void cleanup() { relay.reset(); }

    void callConnectsTalksAndHangsUp()
    {
        RecordingUi ui;
        ring();
        // A's first frame places the call and the second answers the question B's device asks
        // before it rings. Only the first two are compared, so frames that follow do not matter
        // here.
        QCOMPARE(CallRelay::actions(*a).mid(0, 2), (QStringList { "calling", "answer" }));
        QCOMPARE(eng(a).callStatus, CallStatus::waiting);
        vc(b).acceptRinging();
        // Both sides build their two connections and cross their invites and answers.
        QTRY_COMPARE(backendA.connections.size(), 2);
        QTRY_COMPARE(backendB.connections.size(), 2);
        // On each side connection 0 sends and makes the offer, while connection 1 receives and
        // answers the peer's offer. Once both connections 0 hold a remote answer, both connections
        // 1 must already have taken an offer, which is why the descriptions below can be compared
        // without waiting.
        QTRY_VERIFY(!backendA.connections[0]->remote.isEmpty());
        QTRY_VERIFY(!backendB.connections[0]->remote.isEmpty());
        QCOMPARE(backendA.connections[1]->remote.value("sdp"), "v=0 fake offer");
        QCOMPARE(backendA.connections[0]->remote.value("sdp"), "v=0 fake answer");
        QVERIFY(eng(b).peerReady);
        // The callee's accepting device is the one the caller negotiates with.
        QCOMPARE(eng(a).clientMd5, b->md5);

        // One connection alone is not a connected call.
        backendA.connections[0]->report("connected");
        // 60 ms is three talk ticks, long enough for the clock to show a count if one connection
        // were enough to start it.
        QTest::qWait(60);
        QCOMPARE(eng(a).connectState, ConnectState::connecting);
        QCOMPARE(eng(a).seconds, 0);
        connectAll();
        QTRY_VERIFY(eng(a).seconds >= 3);
        QTRY_VERIFY(eng(b).seconds >= 3);
        // A late stream or offer never takes a connected call back to connecting.
        eng(a).onOffer({ { "type", "answer" }, { "offer", QVariantMap() } });
        QCOMPARE(eng(a).connectState, ConnectState::connected);

        // The hang-up button: the frame to the peer, then the engine's own ending.
        const int talked = eng(a).seconds;
        a->device->signal().hangUp(b->userId);
        detached(eng(a).hangUp(), "test", "hang up");
        // No event loop runs between the call and this check, so hangUp() has to set the engine
        // idle before it first gives up control. B learns of the end only through the frame, hence
        // the wait on the next line.
        QCOMPARE(eng(a).callStatus, CallStatus::idle);
        QTRY_COMPARE(CallRelay::recordTypes(*b), QStringList { "hang_up" });
        QCOMPARE(CallRelay::recordTypes(*a), QStringList { "hang_up" });
        QVERIFY(recordData(a->records[0]).value("seconds").toInt() >= talked);
        QVERIFY(recordData(b->records[0]).value("seconds").toInt() >= 3);
        QVERIFY(a->records[0].value("read").toBool());
        QVERIFY(!b->records[0].value("read").toBool()); // the callee's record is unread
        QCOMPARE(b->records[0].value("action"), "receive");
        QCOMPARE(b->records[0].value("chat_user_id"), a->userId);
        QCOMPARE(eng(b).callStatus, CallStatus::idle);
        // Both of B's connections must be closed by the peer's hang-up, not just one of them.
        QCOMPARE(backendB.closedConnections, 2);
        QVERIFY(ui.toasts.contains("Call end"));
        // Nothing of the ended call stays queued for resending.
        for (const QVariantMap &p : std::as_const(a->sent)) {
            const QString act = p.value("action").toString();
            // Only the negotiation frames are held to this rule. The uuid ties a sent frame to its
            // entry in the forgotten list; other actions, such as hang_up, are not checked.
            if (act == "offer" || act == "candidate" || act == "answer")
                QVERIFY2(a->forgotten.contains(p.value("uuid").toString()), qPrintable(act));
        }
    }

    void endings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("callerRecords");
        QTest::addColumn<QStringList>("calleeRecords");
        QTest::addColumn<QString>("callerToast");
        // The callee's screen is kept awake once it answered, never while it only rang.
        QTest::addColumn<QList<bool>>("calleeAwake");
        // The awake lists log each change in order: true when the screen is held, false when it is
        // let go. An empty list therefore means that the screen was never touched.
        const QList<bool> never, heldAndLet { true, false };
        QTest::newRow("refused") << "refuse" << QStringList { "refuse" } << QStringList { "refuse" }
                                 << "Call rejected" << never;
        // An empty callerToast means that no toast is looked for, not that none may appear.
        QTest::newRow("no answer")
            << "noAnswer" << QStringList { "timeout" } << QStringList { "timeout" } << "" << never;
        QTest::newRow("connect timeout")
            << "connectTimeout" << QStringList { "timeout" } << QStringList { "timeout" }
            << "Connection timeout" << heldAndLet;
        // The callee's call goes on until its own connection drops.
        QTest::newRow("connection dropped") << "dropped" << QStringList { "dropped" }
                                            << QStringList {} << "Call end" << QList<bool> { true };
        // Nobody refused: both record a failed call, and the caller learns what the callee
        // lacks.
        QTest::newRow("callee has no microphone")
            << "noMicrophone" << QStringList { "failed" } << QStringList { "failed" }
            << "Bob has no microphone: the call cannot start" << heldAndLet;
        QTest::newRow("callee's microphone will not open")
            << "badMicrophone" << QStringList { "failed" } << QStringList { "failed" }
            << "Bob's microphone cannot be opened: the call cannot start" << heldAndLet;
        QTest::newRow("caller cancels")
            << "cancel" << QStringList { "cancel" } << QStringList { "cancel" } << "" << never;
    }
    void endings()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, callerRecords);
        QFETCH(QStringList, calleeRecords);
        QFETCH(QString, callerToast);
        QFETCH(QList<bool>, calleeAwake);
        RecordingUi ui;
        // Both limits are set before ring(), because the call's timers take them from there. They
        // apply to all rows, so the rows that refuse, cancel or connect must get that far before
        // 150 ms have passed.
        QuilCall::noAnswerMs = 150;
        QuilCall::connectTimeoutMs = 150;
        // The fault goes into B's backend before the call, as B opens its microphone only after
        // accepting. The flag makes the device fail and the fault says why, which decides the
        // wording of A's toast.
        if (how == "noMicrophone" || how == "badMicrophone") {
            backendB.microphone = false;
            backendB.microphoneFault = how == "noMicrophone" ? RtcMediaFault::noMicrophone
                                                             : RtcMediaFault::microphoneUnusable;
        }
        ring();
        // The caller's screen is held from the moment the call is placed, before anyone has
        // answered.
        QCOMPARE(a->awake, QList<bool> { true });
        QVERIFY(b->awake.isEmpty()); // ringing alone does not hold the screen
        if (how == "refuse") {
            vc(b).refuseRinging();
            vc(b).refuseRinging(); // a second tap refuses nothing more
        } else if (how == "noAnswer") {
            // The ringing device stops when the caller gives up, with the caller's record.
        } else if (how == "cancel") {
            a->device->signal().cancelCall(b->userId);
            detached(eng(a).cancel(true), "test", "cancel");
        } else {
            // Four rows come through here. The two microphone rows need nothing more, since the
            // call fails while B opens its media. In the connect timeout row both sides negotiate
            // but no connection ever reports, so the timer ends the call.
            vc(b).acceptRinging();
            if (how == "connectTimeout")
                QTRY_COMPARE(backendA.connections.size(), 2);
            if (how == "dropped") {
                connectAll();
                // One failed connection is enough to end a call that needs both to be connected.
                // A's receiving one fails here while the sending one stays up.
                backendA.connections[1]->report("failed");
            }
        }
        QTRY_COMPARE(eng(a).callStatus, CallStatus::idle);
        QTRY_COMPARE(CallRelay::recordTypes(*a), callerRecords);
        // In the dropped row B has heard of no failure and its call is still running, so its
        // records and its caller are left out.
        if (how != "dropped") {
            QTRY_COMPARE(CallRelay::recordTypes(*b), calleeRecords);
            QTRY_VERIFY(!vc(b).isCalling);
        }
        if (!callerToast.isEmpty())
            QVERIFY2(ui.toasts.contains(callerToast), qPrintable(ui.toasts.join("|")));
        // Talk time starts only with a connected call, and the dropped row is the only one that
        // connects. All other endings must record 0 seconds.
        for (const QVariantMap &r : std::as_const(a->records)) {
            if (recordData(r).value("type") != "dropped")
                QCOMPARE(recordData(r).value("seconds").toInt(), 0);
        }
        // B sends one reply for accepting or refusing. The refused row taps twice and still has to
        // count 1, and the microphone rows count 1 as well, because the failure travels in that
        // single reply. With no answer or a cancelled call B never replies, so the count is 0.
        const bool answered = how != "noAnswer" && how != "cancel";
        QCOMPARE(CallRelay::actions(*b).count("reply"), answered ? 1 : 0);
        // Every ending lets the screen blank again.
        QCOMPARE(a->awake, (QList<bool> { true, false }));
        // A became idle above, but B may end a little later, so its list is waited for. In the
        // dropped row it stays at a single true, as B's call goes on.
        QTRY_COMPARE(b->awake, calleeAwake);
    }

    void ringingWaitsForTheWindow_data()
    {
        QTest::addColumn<bool>("cancelledWhileWaiting");
        QTest::newRow("the first frame comes") << false;
        QTest::newRow("the caller cancels first") << true;
    }
    void ringingWaitsForTheWindow()
    {
        QFETCH(bool, cancelledWhileWaiting);
        RecordingUi ui;
        // B checks for its first drawn frame at this interval. At 20 ms, each 100 ms wait below
        // covers about five checks.
        VideoCaller::firstFramePollMs = 20;
        b->firstFrameDrawn = false;
        // Each ringingStarted adds the number of times the window had been shown by then. A list
        // of exactly { 1 } proves both that the banner rang once and that the window came first; a
        // 0 would mean the banner was ahead of the window.
        QList<int> shownBeforeBanner;
        connect(&vc(b), &VideoCaller::ringingStarted, this,
            [&] { shownBeforeBanner << b->windowShown; });
        vc(a).show(peerOf(*b), true, true);
        // The call already counts as incoming while the window is not drawn; only the window and
        // the banner are held back. That is why a cancel in this state still has something to end.
        QTRY_VERIFY(vc(b).isCalling);
        QTest::qWait(100);
        QVERIFY(shownBeforeBanner.isEmpty());
        QCOMPARE(b->windowShown, 0);
        if (cancelledWhileWaiting) {
            a->device->signal().cancelCall(b->userId);
            detached(eng(a).cancel(true), "test", "cancel");
            QTRY_VERIFY(!vc(b).isCalling);
        }
        b->firstFrameDrawn = true;
        // The frame arrives after the cancel, so the pending wait must notice that its call is
        // gone. Otherwise the window would come up and ring for a call that has ended.
        if (cancelledWhileWaiting) {
            QTest::qWait(100);
            QVERIFY(shownBeforeBanner.isEmpty());
            QCOMPARE(b->windowShown, 0);
        } else {
            // The window comes to the front (also from the tray), then the banner rings.
            QTRY_COMPARE(shownBeforeBanner, QList<int> { 1 });
            QCOMPARE(b->windowShown, 1);
        }
        // init() does not reset this interval, so it is set back here for the tests that follow.
        VideoCaller::firstFramePollMs = 1000;
    }

    void aSecondCallLeavesTheWakeLockAlone()
    {
        RecordingUi ui;
        ring();
        // A is already in a call, so this attempt ends in a dialog. The awake list must still hold
        // its single true: an extra true would mean a second hold, and a false would mean that the
        // running call lost its hold.
        vc(a).show(peerOf(*b), false, true);
        QCOMPARE(ui.dialogs.size(), 1);
        QCOMPARE(a->awake, QList<bool> { true });
        vc(b).acceptRinging();
        QTRY_COMPARE(b->awake, QList<bool> { true });
        // The same attempt from the side that answered, now with the call accepted and the screen
        // held.
        vc(b).show(peerOf(*a), true, true);
        QCOMPARE(b->awake, QList<bool> { true });
    }

    void busyCalleeAnswersBusy()
    {
        RecordingUi ui;
        FakeRtcBackend backendC;
        auto &c = relay->add("3", "Carol", &backendC);
        ring();
        // Carol calls Bob while Bob's device rings for Alice.
        c.device->caller().show(peerOf(*b), false, true);
        // Carol's call ends by itself once B's device reports busy. Both records are then checked
        // without waiting, so B has to write its own before Carol's engine turns idle.
        QTRY_COMPARE(c.device->engine().callStatus, CallStatus::idle);
        QCOMPARE(CallRelay::recordTypes(c), QStringList { "busy" });
        QCOMPARE(CallRelay::recordTypes(*b), QStringList { "busy" });
        QVERIFY(ui.toasts.contains("The other party's busy line"));
        QVERIFY(vc(b).isCalling); // Alice's call still rings
        // The refused call must not replace the ringing one: accepting now still has to reach
        // Alice.
        QCOMPARE(vc(b).user.value("user_id"), a->userId);
    }

    void secondDeviceAnsweringStopsTheFirst()
    {
        RecordingUi ui;
        // The same user id makes this a second device of Bob's rather than a third person. It
        // joins before the call is placed, so the call reaches both devices.
        auto &b2 = relay->add("2", "Bob", &backendB2);
        ring();
        QTRY_VERIFY(b2.device->caller().isCalling);
        // Each device asked and got its own answer.
        QCOMPARE(CallRelay::actions(*a).count("answer"), 2);
        b2.device->caller().acceptRinging();
        QTRY_VERIFY(!vc(b).isCalling);
        // The device that was not used keeps a "stop" record rather than a refusal, since Bob did
        // take the call elsewhere.
        QCOMPARE(CallRelay::recordTypes(*b), QStringList { "stop" });
        QCOMPARE(b->records[0].value("chat_user_id"), a->userId);
        QVERIFY(ui.toasts.contains("Other devices have been processed"));
        QTRY_COMPARE(backendB2.connections.size(), 2);
        QVERIFY(backendB.connections.isEmpty());
        // A shares one user id with two devices, so the md5 tells them apart. It must be that of
        // the accepting device, or the offers would be meant for the one that stopped ringing.
        QCOMPARE(eng(a).clientMd5, b2.md5);
    }

    void audioOnlyWhenTheCameraFails()
    {
        backendB.camera = false;
        ring(true);
        vc(b).acceptRinging();
        QTRY_COMPARE(backendB.connections.size(), 2);
        // Without a camera the call falls back to sound: the stream exists and has audio, and both
        // camera flags are false. A's own camera is not affected, as the last check shows.
        QVERIFY(!eng(b).hasCamera);
        QVERIFY(!eng(b).cameraOn);
        QVERIFY(eng(b).localStream()->hasAudio());
        QCOMPARE(backendB.mediaRequests.size(), 2); // the video request, then audio alone
        QCOMPARE(backendB.mediaRequests[1].value("video"), false);
        connectAll();
        QVERIFY(eng(a).hasCamera);
    }

    // A device the machine lacks is named, never reported as a refused permission; without a
    // camera the call goes on with the microphone.
    void missingDevicesAreNamed_data()
    {
        QTest::addColumn<bool>("onCaller");
        QTest::addColumn<bool>("video");
        // The faults travel through the table as ints and are turned back into RtcMediaFault in
        // the test.
        QTest::addColumn<int>("microphone"); // RtcMediaFault of the microphone, none: present
        QTest::addColumn<int>("camera");
        QTest::addColumn<QString>("toast"); // empty: no toast about devices
        QTest::addColumn<bool>("callGoesOn");
        const int none = int(RtcMediaFault::none);
        const int noMic = int(RtcMediaFault::noMicrophone);
        const int badMic = int(RtcMediaFault::microphoneUnusable);
        const int noCam = int(RtcMediaFault::noCamera);
        const int badCam = int(RtcMediaFault::cameraUnusable);
        const QString noCamText = "No camera found: the call goes on without your picture";
        QTest::newRow("caller without microphone")
            << true << true << noMic << none << "No microphone found" << false;
        QTest::newRow("caller's microphone will not open")
            << true << false << badMic << none << "The microphone cannot be opened" << false;
        // Both devices are missing here, yet the microphone is the one named: it ends the call,
        // and a voice call does not need the camera.
        QTest::newRow("callee without microphone")
            << false << false << noMic << noCam << "No microphone found" << false;
        QTest::newRow("callee without camera")
            << false << true << none << noCam << noCamText << true;
        QTest::newRow("caller without camera")
            << true << true << none << noCam << noCamText << true;
        QTest::newRow("caller's camera will not open")
            << true << true << none << badCam
            << "The camera cannot be opened: the call goes on without your picture" << true;
        // A voice call never asks for the camera, so its absence is not worth a word.
        QTest::newRow("voice call without camera") << true << false << none << noCam << "" << true;
    }
    void missingDevicesAreNamed()
    {
        QFETCH(bool, onCaller);
        QFETCH(bool, video);
        QFETCH(int, microphone);
        QFETCH(int, camera);
        QFETCH(QString, toast);
        QFETCH(bool, callGoesOn);
        RecordingUi ui;
        FakeRtcBackend &lacking = onCaller ? backendA : backendB;
        // A fault of none means that the device is present. The row with noMic thus gives
        // microphone = false with the fault noMicrophone, while none gives true and a fault that
        // is not used.
        lacking.microphone = microphone == int(RtcMediaFault::none);
        lacking.microphoneFault = RtcMediaFault(microphone);
        lacking.camera = camera == int(RtcMediaFault::none);
        lacking.cameraFault = RtcMediaFault(camera);
        vc(a).show(peerOf(*b), video, true);
        // A caller without a microphone never makes B ring, so waiting for it would only time out.
        // In the other rows B rings, even where it then finds that it has no microphone itself.
        if (!onCaller || callGoesOn) {
            QTRY_VERIFY(vc(b).isCalling);
            vc(b).acceptRinging();
        }
        if (callGoesOn) {
            connectAll();
            CallRelay::Device *d = onCaller ? a : b;
            // The side under test has a camera only in a video call with a working one; the other
            // side always has its devices, so there the kind of call alone decides. In the voice
            // row both are false.
            QCOMPARE(eng(d).hasCamera, video && camera == int(RtcMediaFault::none));
            QCOMPARE(eng(onCaller ? b : a).hasCamera, video);
        } else {
            QTRY_COMPARE(eng(a).callStatus, CallStatus::idle);
            QTRY_COMPARE(eng(b).callStatus, CallStatus::idle);
            // A caller without a microphone places nothing; a callee refuses as the Parts say.
            QCOMPARE(CallRelay::actions(*a).contains("calling"), !onCaller);
            QCOMPARE(CallRelay::actions(*b).count("reply"), onCaller ? 0 : 1);
        }
        // The row without a toast checks that no message mentions a camera at all, whatever its
        // wording. The others need their exact text.
        if (toast.isEmpty())
            QVERIFY2(!ui.toasts.join("|").contains("camera"), qPrintable(ui.toasts.join("|")));
        else
            QVERIFY2(ui.toasts.contains(toast), qPrintable(ui.toasts.join("|")));
        QVERIFY(!ui.toasts.contains("Unauthorized camera and microphone permissions"));
    }

    void earlyCandidatesWaitForTheirConnection()
    {
        ring();
        // A candidate of A's sending connection before B built anything.
        vc(b).acceptRinging();
        // B has agreed but has no connections yet, so the candidate handed over next must be kept
        // until there is one to take it.
        QTRY_VERIFY(eng(b).isAgree);
        // The type is given from the sender's view: A's "local" connection is the one that sends,
        // and its counterpart on B is the receiving connection 1.
        eng(b).onCandidate({ { "type", "local" },
            { "candidate",
                QVariantMap { { "candidate", "candidate:1 1 UDP 1 127.0.0.1 9 typ host" },
                    { "sdpMid", "audio0" }, { "sdpMLineIndex", 0 } } } });
        QTRY_COMPARE(backendB.connections.size(), 2);
        // A connection can take candidates only once it has a remote description, so the kept one
        // may be added only after A's offer is set. A count of 1 also shows that it is handed over
        // once and not repeated.
        QTRY_VERIFY(!backendB.connections[1]->remote.isEmpty());
        QTRY_COMPARE(backendB.connections[1]->candidates.size(), 1);
        QCOMPARE(backendB.connections[1]->candidates[0].value("sdpMid"), "audio0");
    }

    void failureTimersActOnlyOnTheirCall()
    {
        RecordingUi ui;
        QuilCall::noAnswerMs = 200;
        vc(a).show(peerOf(*b), false, true);
        QTRY_VERIFY(vc(b).isCalling);
        detached(eng(a).cancel(), "test", "cancel");
        QCOMPARE(eng(a).callStatus, CallStatus::idle);
        // A new call right after: the first call's no-answer timer must not end it.
        relay->dropActions = { "calling" };
        // The second call gets a long limit of its own. The first call's timer was due 200 ms
        // after its start and so falls within the 300 ms wait; if it acted on the new call, the
        // status would change and a "timeout" record would follow the "cancel".
        QuilCall::noAnswerMs = 60000;
        vc(a).show(peerOf(*b), false, true);
        QTest::qWait(300);
        QCOMPARE(eng(a).callStatus, CallStatus::calling);
        QCOMPARE(CallRelay::recordTypes(*a), QStringList { "cancel" });
    }

    void switches()
    {
        ring(false);
        vc(b).acceptRinging();
        connectAll();
        // The cast holds because the engine's media comes from FakeRtcBackend. It gives access to
        // the track's own state, so muting is checked on the stream and not only on the engine's
        // flag.
        auto *stream = static_cast<FakeRtcStream *>(eng(a).localStream());
        eng(a).turnMicrophone(false);
        QVERIFY(!stream->audioEnabled);
        QVERIFY(!eng(a).microphoneOn);
        // A voice call has no camera to switch: front stays set.
        QVERIFY(eng(a).switchCamera());
        QVERIFY(eng(a).isFrontCamera);
        // Turning the camera on has no effect in a call that never opened one, so the flag must
        // not claim a picture that is not sent.
        eng(a).turnCamera(true);
        QVERIFY(!eng(a).cameraOn);
        QVERIFY(!eng(a).hasCamera);
    }

    void hangUpWithoutACallDoesNothing()
    {
        RecordingUi ui;
        // The sound log is shared by all tests of the run, so it is emptied to make sure that
        // anything in it comes from the calls below.
        sound.played.clear();
        detached(eng(a).hangUp(), "test", "hang up");
        // close() has to bear being called with no call and twice in a row, without a toast, a
        // record or a sound.
        eng(a).close();
        eng(a).close();
        QVERIFY(ui.toasts.isEmpty());
        QVERIFY(a->records.isEmpty());
        QVERIFY(sound.played.isEmpty());
    }
};

// The class carries Q_OBJECT inside a .cpp file, so moc's output has to be included here, after
// the class is complete. Qt Test finds the tests through it: each private slot runs as a test,
// apart from the four set-up and clean-up slots and the _data slots, which fill the tables.
QTEST_MAIN(TestCallEngine)
#include "tst_call_engine.moc"
