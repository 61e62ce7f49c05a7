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

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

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
        if (!GstRtcBackend::initialize(&error))
            QSKIP(qPrintable(error));
        QuilSound::useBackend(&sound);
        QuilCall::talkTickMs = 100;
        GstRtcBackend::warmUpDtlsCertificate();
    }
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
        const QString noDevice = "v4l2src device=/dev/corvalin-no-such-camera";
        QTest::newRow("both there") << tone << bars << true << int(RtcMediaFault::none);
        QTest::newRow("no microphone")
            << "none" << bars << true << int(RtcMediaFault::noMicrophone);
        QTest::newRow("no camera") << tone << "none" << true << int(RtcMediaFault::noCamera);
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
        const QVariant videoRequest = wantVideo
            ? QVariant(QVariantMap { { "width", 320.0 }, { "height", 240.0 } })
            : QVariant(false);
        std::unique_ptr<RtcMediaStream> stream(
            backend.getUserMedia({ { "audio", true }, { "video", videoRequest } }));
        QCOMPARE(int(backend.lastMediaFault()), fault);
        QCOMPARE(bool(stream), fault == int(RtcMediaFault::none));
        if (stream)
            QCOMPARE(stream->hasVideo(), wantVideo);
    }

    void videoCallBothWays()
    {
        RecordingUi ui;
        Pair p(true);
        p.connect(true);
        QVERIFY(p.ea().peerReady && p.eb().peerReady);
        // Pictures and sound arrive both ways, and the talk time runs on both sides.
        QTRY_VERIFY_WITH_TIMEOUT(
            p.ea().peerStream() && p.ea().peerStream()->framesReceived() >= 10, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            p.eb().peerStream() && p.eb().peerStream()->framesReceived() >= 10, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(p.ea().peerStream()->audioBuffersReceived() >= 20, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(p.eb().peerStream()->audioBuffersReceived() >= 20, 15000);
        QCOMPARE(p.ea().peerRenderer.frame().format(), QImage::Format_RGB32);
        QVERIFY(!p.eb().peerRenderer.frame().isNull());
        QVERIFY(!p.ea().localRenderer.frame().isNull()); // the preview runs too
        QTRY_VERIFY(p.ea().seconds >= 3 && p.eb().seconds >= 3);

        // Camera off: frames keep coming, black.
        p.ea().turnCamera(false);
        const auto middle = [&p] {
            const QImage f = p.eb().peerRenderer.frame();
            return f.pixelColor(f.width() / 2, f.height() / 2);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(middle().lightness() < 30, qPrintable(middle().name()), 5000);

        p.a->device->signal().hangUp(p.b->userId);
        detached(p.ea().hangUp(), "test", "hang up");
        QTRY_COMPARE_WITH_TIMEOUT(CallRelay::recordTypes(*p.b), QStringList { "hang_up" }, 5000);
        QCOMPARE(CallRelay::recordTypes(*p.a), QStringList { "hang_up" });
        QVERIFY(secondsOf(p.a->records[0]) >= 3);
        QVERIFY(secondsOf(p.b->records[0]) >= 3);
        QCOMPARE(p.eb().callStatus, CallStatus::idle);
    }

    void calleeWithoutCameraSendsSoundOnly()
    {
        Pair p(false);
        p.connect(true);
        QVERIFY(!p.eb().hasCamera);
        QTRY_VERIFY_WITH_TIMEOUT(
            p.eb().peerStream() && p.eb().peerStream()->framesReceived() >= 5, 15000);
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
        GstRtcBackend::rtpSilenceMs = 1500;
        Pair p(true);
        p.connect(false);
        QTRY_VERIFY_WITH_TIMEOUT(
            p.ea().peerStream() && p.ea().peerStream()->audioBuffersReceived() >= 10, 15000);
        // B disappears without a word.
        p.relay.cut << p.b->md5;
        p.eb().close();
        QTRY_COMPARE_WITH_TIMEOUT(CallRelay::recordTypes(*p.a), QStringList { "dropped" }, 10000);
        QVERIFY(ui.toasts.contains("Call end"));
        QCOMPARE(p.ea().callStatus, CallStatus::idle);
        GstRtcBackend::rtpSilenceMs = 3000;
    }
};

QTEST_MAIN(TestCallLoopback)
#include "tst_call_loopback.moc"
