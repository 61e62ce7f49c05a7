// Two engines in one process on GStreamer webrtcbin, joined by an in-memory relay, media from
// test sources, ICE on 127.0.0.1 only: real offers, answers, candidates and media both ways.
#include "calls/call_signal.h"
#include "calls/quil_call.h"
#include "calls/video_caller.h"
#include "foundation/detached_task.h"
#include "foundation/quil_sound.h"
#include "platform/webrtc/gst_rtc_backend.h"
#include "support/call_relay.h"
#include "support/recording_ui.h"
#include "support/silent_sound.h"
#include "support/test_util.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Runs two call engines against each other in one process and checks that real media crosses in
// both directions. A Pair owns two GStreamer backends and a relay with one device on each;
// connect() places the call from A, answers on B and waits until both engines report connected.
// After that the tests read frame and buffer counters, renderer images and call records, nearly
// all by polling, because signalling and media progress on the event loop. Silence limit, talk
// tick and sound backend are static settings shared by both sides, so a test that shortens the
// silence limit puts it back.
GstRtcBackend::Options testOptions(bool camera)
{
    GstRtcBackend::Options o;
    o.videoSource = camera ? QStringLiteral("videotestsrc is-live=true") : QStringLiteral("none");
    o.audioSource = QStringLiteral("audiotestsrc is-live=true wave=sine");
    o.playAudio = false;
    o.localAddresses = { QStringLiteral("127.0.0.1") };
    o.maxWidth = 320;
    o.maxHeight = 240;
    o.fps = 15;
    return o;
}

QVariantMap peerOf(const CallRelay::Device &d)
{
    return { { "user_id", d.userId }, { "name", d.name }, { "avatar", "" } };
}

// Reads the talk time out of a call record, whose "data" is JSON text. Bad JSON or a missing
// "seconds" gives 0, so a check such as >= 3 fails on a record without a duration.
int secondsOf(const QVariantMap &record)
{
    return QJsonDocument::fromJson(record.value("data").toString().toUtf8())
        .object()
        .value("seconds")
        .toInt();
}

} // namespace

class TestCallLoopback : public QObject {
    Q_OBJECT
    SilentSound sound;

    // The relay is declared after the backends its devices use, so it is destroyed before them.
    // Both pointers refer to devices that the relay holds and are valid as long as the Pair is.
    struct Pair {
        GstRtcBackend backendA;
        GstRtcBackend backendB;
        CallRelay relay;
        CallRelay::Device *a;
        CallRelay::Device *b;
        Pair(bool calleeCamera)
            : backendA(testOptions(true))
            , backendB(testOptions(calleeCamera))
            , a(&relay.add("1", "Alice", &backendA))
            , b(&relay.add("2", "Bob", &backendB))
        {
        }
        QuilCall &ea() { return a->device->engine(); }
        QuilCall &eb() { return b->device->engine(); }
        // A calls, B answers, both sides connect.
        void connect(bool video)
        {
            // Starts the call on A; B's isCalling turns true once the signalling has gone through
            // the relay and B rings. Accepting before that would find nothing to accept.
            a->device->caller().show(peerOf(*b), video, true);
            QTRY_VERIFY_WITH_TIMEOUT(b->device->caller().isCalling, 5000);
            b->device->caller().acceptRinging();
            QTRY_COMPARE_WITH_TIMEOUT(ea().connectState, ConnectState::connected, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(eb().connectState, ConnectState::connected, 20000);
        }
    };

private slots:
    void initTestCase()
    {
        QString error;
        // GStreamer has to be initialised before any pipeline is built, so this comes ahead of
        // everything else.
        if (!GstRtcBackend::initialize(&error))
            TESTUTIL_SKIP_OUTSIDE_CI(qPrintable(error));
        QuilSound::useBackend(&sound);
        // A static value, so this one assignment covers both engines of every pair. The tests can
        // then wait for seconds >= 3 with short timeouts.
        QuilCall::talkTickMs = 100;
        GstRtcBackend::warmUpDtlsCertificate();
    }
    // Takes back the pointer to the sound member before the test object that holds it is
    // destroyed.
    void cleanupTestCase() { QuilSound::useBackend(nullptr); }

    // A source that is not there is told apart from one that will not open.
    void mediaFaultsOfTheSources_data()
    {
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("video");
        QTest::addColumn<bool>("wantVideo");
        QTest::addColumn<int>("fault");
        const QString tone = "audiotestsrc is-live=true";
        const QString bars = "videotestsrc is-live=true";
        // The element exists but its device path does not, so the failure comes on opening and not
        // on creating the element. It serves as a broken camera and, in another row, as a broken
        // microphone.
        const QString noDevice = "v4l2src device=/dev/corvalin-no-such-camera";
        QTest::newRow("both there") << tone << bars << true << int(RtcMediaFault::none);
        QTest::newRow("no microphone")
            << "none" << bars << true << int(RtcMediaFault::noMicrophone);
        QTest::newRow("no camera") << tone << "none" << true << int(RtcMediaFault::noCamera);
        // The same sources as in the row above, but without a request for video: a missing camera
        // counts as a fault only when a picture is wanted.
        QTest::newRow("camera not asked for")
            << tone << "none" << false << int(RtcMediaFault::none);
        QTest::newRow("camera will not open")
            << tone << noDevice << true << int(RtcMediaFault::cameraUnusable);
        QTest::newRow("microphone will not open")
            << noDevice << bars << false << int(RtcMediaFault::microphoneUnusable);
        QTest::newRow("no such element")
            << "corvalinnosuchsource" << bars << false << int(RtcMediaFault::microphoneUnusable);
    }
    void mediaFaultsOfTheSources()
    {
        QFETCH(QString, audio);
        QFETCH(QString, video);
        QFETCH(bool, wantVideo);
        QFETCH(int, fault);
        GstRtcBackend::Options o = testOptions(true);
        o.audioSource = audio;
        o.videoSource = video;
        GstRtcBackend backend(o);
        // The video entry is either a map of wanted sizes or the plain value false, so it has to
        // be a QVariant that can hold both.
        const QVariant videoRequest = wantVideo
            ? QVariant(QVariantMap { { "width", 320.0 }, { "height", 240.0 } })
            : QVariant(false);
        // The returned raw pointer is owned here. It is declared after the backend, so the stream
        // is released first.
        std::unique_ptr<RtcMediaStream> stream(
            backend.getUserMedia({ { "audio", true }, { "video", videoRequest } }));
        QCOMPARE(int(backend.lastMediaFault()), fault);
        // A stream comes back exactly when there is no fault; a failed microphone or camera does
        // not yield a partial stream.
        QCOMPARE(bool(stream), fault == int(RtcMediaFault::none));
        if (stream)
            QCOMPARE(stream->hasVideo(), wantVideo);
    }

    void videoCallBothWays()
    {
        RecordingUi ui;
        Pair p(true);
        // Each side's page shows the peer big and its own picture small.
        QObject page;
        // Without a viewer the renderers make no images, so the sizes are registered before the
        // call for the later checks on frame() to have something to look at.
        for (QuilCall *e : { &p.ea(), &p.eb() }) {
            e->peerRenderer.setShownSize(&page, QSize(320, 240));
            e->localRenderer.setShownSize(&page, QSize(80, 60));
        }
        p.connect(true);
        QVERIFY(p.ea().peerReady && p.eb().peerReady);
        // Pictures and sound arrive both ways, and the talk time runs on both sides.
        QTRY_VERIFY_WITH_TIMEOUT(
            p.ea().peerStream() && p.ea().peerStream()->framesReceived() >= 10, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            p.eb().peerStream() && p.eb().peerStream()->framesReceived() >= 10, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(p.ea().peerStream()->audioBuffersReceived() >= 20, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(p.eb().peerStream()->audioBuffersReceived() >= 20, 15000);
        // The peer's image arrives at 320x240, the size registered above and also the limit set in
        // the source options.
        QCOMPARE(p.ea().peerRenderer.frame().format(), QImage::Format_RGB32);
        QCOMPARE(p.eb().peerRenderer.frame().size(), QSize(320, 240));
        // The preview runs too, made no larger than its picture needs.
        QTRY_COMPARE(p.ea().localRenderer.frame().size(), QSize(80, 60));
        QTRY_VERIFY(p.ea().seconds >= 3 && p.eb().seconds >= 3);

        // Camera off: frames keep coming, black.
        const int framesBefore = p.eb().peerStream()->framesReceived();
        p.ea().turnCamera(false);
        // Fetches the current frame on each call, so polling it follows the stream rather than one
        // stored image.
        const auto middle = [&] {
            const QImage frame = p.eb().peerRenderer.frame();
            return frame.pixelColor(frame.width() / 2, frame.height() / 2);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(middle().lightness() < 30, qPrintable(middle().name()), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(p.eb().peerStream()->framesReceived() >= framesBefore + 10, 15000);
        // Looks again after more frames have arrived: the black has to last and not be a single
        // dark frame.
        QVERIFY2(middle().lightness() < 30, qPrintable(middle().name()));
        p.ea().turnCamera(true);

        // The signal tells B through the relay, then A's own engine ends its side. The engine's
        // task is started without waiting for it, hence the polling for B's record.
        p.a->device->signal().hangUp(p.b->userId);
        detached(p.ea().hangUp(), "test", "hang up");
        QTRY_COMPARE_WITH_TIMEOUT(CallRelay::recordTypes(*p.b), QStringList { "hang_up" }, 5000);
        QCOMPARE(CallRelay::recordTypes(*p.a), QStringList { "hang_up" });
        // Both engines had counted at least 3 before the hang-up, so a smaller number would mean
        // the talk time was lost on the way into the record.
        QVERIFY(secondsOf(p.a->records[0]) >= 3);
        QVERIFY(secondsOf(p.b->records[0]) >= 3);
        QCOMPARE(p.eb().callStatus, CallStatus::idle);
    }

    // Frames are made for the screen only while a picture shows them, and no larger than the
    // largest picture needs (the source halved while it still covers it); decoding goes on.
    void picturesAreMadeOnlyForWhatIsShown()
    {
        Pair p(true);
        QObject big;
        QObject small;
        p.connect(true);
        // B decodes frames although no viewer is registered yet, which makes the null images below
        // meaningful.
        QTRY_VERIFY_WITH_TIMEOUT(
            p.eb().peerStream() && p.eb().peerStream()->framesReceived() >= 10, 15000);
        QuilCall &e = p.eb();
        QVERIFY(e.peerRenderer.frame().isNull());
        QVERIFY(e.localRenderer.frame().isNull());
        QSignalSpy made(&e.peerRenderer, &VideoRenderer::frameChanged);

        // The steps build on each other, since a viewer keeps its size until it is changed. For
        // 60x100, 320x240 is halved once to 160x120; another halving gives 80x60, which is less
        // than 100 high. With only 40x30 left, three halvings give exactly 40x30. An empty size
        // takes a viewer out.
        const struct {
            const char *step;
            QObject *viewer;
            QSize shown;
            QSize made;
        } steps[] = {
            { "the page shows it at the source's size", &big, { 320, 240 }, { 320, 240 } },
            { "a smaller picture beside it changes nothing", &small, { 40, 30 }, { 320, 240 } },
            { "the page shows it at a quarter", &big, { 80, 60 }, { 80, 60 } },
            { "a picture of another shape is covered", &big, { 60, 100 }, { 160, 120 } },
            { "the page is gone: the small picture is left", &big, {}, { 40, 30 } },
            { "larger than the source: the source's size", &small, { 1000, 700 }, { 320, 240 } },
        };
        for (const auto &step : steps) {
            e.peerRenderer.setShownSize(step.viewer, step.shown);
            // A new size shows only with a frame made after the change, so this polls. The message
            // names the step and the size actually found.
            QTRY_VERIFY2_WITH_TIMEOUT(e.peerRenderer.frame().size() == step.made,
                qPrintable(QStringLiteral("%1: %2x%3")
                               .arg(QLatin1String(step.step))
                               .arg(e.peerRenderer.frame().width())
                               .arg(e.peerRenderer.frame().height())),
                10000);
        }

        // Nothing shown: frames are still decoded, none is made for the screen.
        {
            // Registered and then destroyed without being taken out by hand. If its 100x100 stayed
            // behind, frames would still be made and shownSize() would not be empty at the end.
            QObject gone;
            e.peerRenderer.setShownSize(&gone, { 100, 100 });
        } // a destroyed viewer shows nothing
        e.peerRenderer.setShownSize(&small, {});
        const int decoded = e.peerStream()->framesReceived();
        // Three more frames let any image already on its way come out before the spy is cleared.
        // The twelve decoded after that must not cause a single frameChanged.
        QTRY_VERIFY_WITH_TIMEOUT(e.peerStream()->framesReceived() >= decoded + 3, 10000);
        made.clear();
        QTRY_VERIFY_WITH_TIMEOUT(e.peerStream()->framesReceived() >= decoded + 15, 15000);
        QCOMPARE(made.size(), 0);
        QCOMPARE(e.peerRenderer.shownSize(), QSize());

        p.a->device->signal().hangUp(p.b->userId);
        detached(p.ea().hangUp(), "test", "hang up");
        QTRY_COMPARE_WITH_TIMEOUT(CallRelay::recordTypes(*p.b), QStringList { "hang_up" }, 5000);
    }

    void calleeWithoutCameraSendsSoundOnly()
    {
        Pair p(false);
        p.connect(true);
        QVERIFY(!p.eb().hasCamera);
        // The video call still carries A's picture to B, although B has none to send back.
        QTRY_VERIFY_WITH_TIMEOUT(
            p.eb().peerStream() && p.eb().peerStream()->framesReceived() >= 5, 15000);
        // Waits for B's sound first, so that the zero frames below are measured on a stream known
        // to be running.
        QTRY_VERIFY_WITH_TIMEOUT(
            p.ea().peerStream() && p.ea().peerStream()->audioBuffersReceived() >= 20, 15000);
        QVERIFY(!p.ea().peerStream()->hasVideo());
        QCOMPARE(p.ea().peerStream()->framesReceived(), 0);
        p.a->device->signal().hangUp(p.b->userId);
        detached(p.ea().hangUp(), "test", "hang up");
        QTRY_COMPARE_WITH_TIMEOUT(CallRelay::recordTypes(*p.b), QStringList { "hang_up" }, 5000);
    }

    void vanishedPeerIsDropped()
    {
        RecordingUi ui;
        // Set before the backends exist, so that the shorter silence limit holds for the whole
        // call.
        GstRtcBackend::rtpSilenceMs = 1500;
        Pair p(true);
        p.connect(false);
        // Sound has to have arrived first, so that what follows is a stream falling silent and not
        // one that never began.
        QTRY_VERIFY_WITH_TIMEOUT(
            p.ea().peerStream() && p.ea().peerStream()->audioBuffersReceived() >= 10, 15000);
        // B disappears without a word.
        p.relay.cut << p.b->md5;
        // B is cut from the relay before its engine closes, so A gets no hang_up and has to notice
        // the silence itself. The record is then "dropped" and not "hang_up".
        p.eb().close();
        QTRY_COMPARE_WITH_TIMEOUT(CallRelay::recordTypes(*p.a), QStringList { "dropped" }, 10000);
        QVERIFY(ui.toasts.contains("Call end"));
        QCOMPARE(p.ea().callStatus, CallStatus::idle);
        GstRtcBackend::rtpSilenceMs = 3000;
    }
};

QTEST_MAIN(TestCallLoopback)
#include "tst_call_loopback.moc"
