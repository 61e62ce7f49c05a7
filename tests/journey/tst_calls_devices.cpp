// Calls between clients whose machines lack a device. Alice has no camera: her video call to Bob
// goes on with her sound and his picture, and her window says why she sends none. Carol has no
// microphone: her window names it when she answers, and Alice's names what Carol lacks.
// Media come from test sources, ICE stays on 127.0.0.1.
#include "support/journey.h"

#include "calls/page/call_incoming.h"
#include "calls/page/call_page.h"
#include "calls/quil_call.h"
#include "chat/composer/message_pc_tool.h"
#include "chat/composer/message_pc_tools.h"
#include "foundation/widget_ui.h"

#include <QLabel>
#include <QtTest>

namespace {

const char *const kTone = "audiotestsrc is-live=true wave=sine";
const char *const kBars = "videotestsrc is-live=true";

// The toast on screen now; empty when none shows.
QString shownToast()
{
    for (QLabel *l : Journey::shown<QLabel>())
        if (l->objectName() == QLatin1String("uiToast"))
            return l->text();
    return {};
}

QJsonObject callState()
{
    const QuilCall &e = QuilCall::getInstance();
    return { { "status", int(e.callStatus) }, { "connect", int(e.connectState) },
        { "hasCamera", e.hasCamera },
        { "framesIn", e.peerStream() ? e.peerStream()->framesReceived() : 0 },
        { "soundIn", e.peerStream() ? e.peerStream()->audioBuffersReceived() : 0 },
        { "toast", shownToast() } };
}

// Both processes are this executable: the commands and the toast time are set for both.
const bool registered = [] {
    // Long enough for a poll from the other process to see a toast.
    WidgetUi::toastDurationMs = 8000;
    JourneyCommands::add(
        "callState", [](JourneyClient &, const QJsonObject &) { return QJsonValue(callState()); });
    JourneyCommands::add("acceptCall", [](JourneyClient &, const QJsonObject &) {
        CallIncoming *banner = Journey::shownOne<CallIncoming>();
        if (!banner)
            throw Journey::Failure("no incoming call rings");
        Journey::tap(banner->acceptButton());
        return QJsonValue(true);
    });
    return true;
}();

void useSources(const char *audio, const char *video)
{
    qputenv("CORVALIN_CALL_AUDIO_SOURCE", audio);
    qputenv("CORVALIN_CALL_VIDEO_SOURCE", video);
}

} // namespace

class TestCallsDevices : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;
    std::unique_ptr<JourneyPeer> bob;
    std::unique_ptr<JourneyPeer> carol;

    // Taps the composer's call button in the chat with `title`; true once the call page shows.
    bool call(const QString &title, bool video)
    {
        JourneyClient &alice = JourneyClient::instance();
        if (!alice.openChat(title))
            return false;
        MessagePcTools *tools = Journey::shownOne<MessagePcTools>();
        if (!tools)
            return false;
        Journey::tap(video ? tools->videoCall() : tools->voiceCall());
        return Journey::waitFor([] { return Journey::shownOne<CallPage>() != nullptr; });
    }

    static bool stateIs(const QJsonValue &v, const char *key, int value)
    {
        return v.toObject().value(key).toInt() == value;
    }

private slots:
    void initTestCase()
    {
        svc = std::make_unique<JourneyService>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        // Each client takes its sources from its environment at start.
        qputenv("CORVALIN_CALL_LOCAL_IP", "127.0.0.1");
        qputenv("CORVALIN_CALL_MUTE_PEER", "1");
        useSources(kTone, kBars);
        bob = std::make_unique<JourneyPeer>("bob");
        QVERIFY2(bob->start(), qPrintable(bob->lastError()));
        useSources("none", kBars);
        carol = std::make_unique<JourneyPeer>("carol");
        QVERIFY2(carol->start(), qPrintable(carol->lastError()));
        useSources(kTone, "none");
        QVERIFY2(bob->signIn("bob", "bob123"), qPrintable(bob->lastError()));
        QVERIFY2(carol->signIn("carol", "carol123"), qPrintable(carol->lastError()));
        QVERIFY(JourneyClient::instance().signIn("alice", "alice123"));
    }

    void cleanupTestCase()
    {
        bob.reset();
        carol.reset();
    }

    void videoCallWithoutCameraGoesOnWithSound()
    {
        QVERIFY(call("Bob", true));
        QTRY_COMPARE_WITH_TIMEOUT(shownToast(),
            QStringLiteral("No camera found: the call goes on without your picture"), 10000);
        QJsonValue accepted;
        QVERIFY(Journey::waitFor(
            [&] { return !(accepted = bob->call("acceptCall", {}, 5000)).isUndefined(); }, 20000));
        QuilCall &engine = QuilCall::getInstance();
        QTRY_COMPARE_WITH_TIMEOUT(engine.connectState, ConnectState::connected, 30000);
        // Alice sees Bob and sends him her sound; she has no camera to switch.
        QTRY_VERIFY_WITH_TIMEOUT(
            engine.peerStream() && engine.peerStream()->framesReceived() > 10, 20000);
        QVERIFY2(bob->waitFor("callState", {},
                     [](const QJsonValue &v) {
                         return v.toObject().value("soundIn").toInt() > 20
                             && v.toObject().value("framesIn").toInt() == 0;
                     }),
            qPrintable(bob->lastError()));
        CallPage *page = Journey::shownOne<CallPage>();
        QVERIFY(page);
        QVERIFY(!engine.hasCamera);
        QVERIFY(!page->switchCameraButton()->isVisible());
        QVERIFY(!JourneyClient::instance().grab("journey_call_no_camera_alice").isEmpty());
        QVERIFY(!bob->grab("journey_call_no_camera_bob").isEmpty());

        Journey::tap(page->endButton());
        QTRY_COMPARE_WITH_TIMEOUT(engine.callStatus, CallStatus::idle, 10000);
        QVERIFY2(
            bob->waitFor("callState", {},
                [](const QJsonValue &v) { return stateIs(v, "status", int(CallStatus::idle)); }),
            qPrintable(bob->lastError()));
    }

    void answeringWithoutMicrophoneNamesIt()
    {
        QVERIFY(call("Carol", false));
        QJsonValue accepted;
        QVERIFY(Journey::waitFor(
            [&] { return !(accepted = carol->call("acceptCall", {}, 5000)).isUndefined(); },
            20000));
        // Carol's window names the missing device, not a refused permission.
        QVERIFY2(carol->waitFor("callState", {},
                     [](const QJsonValue &v) {
                         return v.toObject().value("toast").toString()
                             == QStringLiteral("No microphone found");
                     }),
            qPrintable(carol->lastError()));
        QVERIFY(!carol->grab("journey_call_no_microphone_carol").isEmpty());
        // Carol refused nothing: Alice learns what Carol lacks.
        QTRY_COMPARE_WITH_TIMEOUT(
            shownToast(), QStringLiteral("Carol has no microphone: the call cannot start"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(QuilCall::getInstance().callStatus, CallStatus::idle, 10000);
    }
};

JOURNEY_MAIN(TestCallsDevices)
#include "tst_calls_devices.moc"
