// The call page and the incoming-call banner on two devices joined by an in-memory relay, real
// GStreamer media from test sources: place, ring, accept, see the peer, hang up; refuse and
// no answer.
#include "calls/call_signal.h"
#include "calls/page/call_incoming.h"
#include "calls/page/call_page.h"
#include "calls/page/call_picture.h"
#include "calls/page/video_call_mini.h"
#include "calls/quil_call.h"
#include "calls/video_caller.h"
#include "foundation/quil_sound.h"
#include "platform/webrtc/gst_rtc_backend.h"
#include "support/call_relay.h"
#include "support/recording_ui.h"
#include "support/silent_sound.h"
#include "support/test_util.h"

#include <QDir>
#include <QPushButton>
#include <QtTest>

namespace {

// Drives the call screens with mouse clicks on two devices in one process, with test sources as
// camera and microphone. Screens stands in for the client: it listens to a device's VideoCaller
// and puts up or removes the page, the banner and the mini window, while the clicks on them go
// back into the same VideoCaller. The tests act on one side and wait for the other, since every
// step passes through the relay and the event loop. They check texts, grabbed pixels, renderer
// sizes and the records left at the end.
GstRtcBackend::Options testOptions()
{
    GstRtcBackend::Options o;
    o.videoSource = QStringLiteral("videotestsrc is-live=true");
    o.audioSource = QStringLiteral("audiotestsrc is-live=true wave=sine");
    o.playAudio = false;
    o.localAddresses = { QStringLiteral("127.0.0.1") };
    o.maxWidth = 320;
    o.maxHeight = 240;
    o.fps = 15;
    return o;
}

// Keeps a picture of the widget for looking at; nothing is compared with it. The folder is created
// first because QPixmap::save() does not create one.
void save(QWidget *w, const QString &name)
{
    QDir().mkpath(QStringLiteral(CORVALIN_TEST_OUTPUT_DIR));
    w->grab().save(QStringLiteral(CORVALIN_TEST_OUTPUT_DIR "/") + name + QStringLiteral(".png"));
}

// One device's screens, as the client puts them up from the overlay manager's signals.
struct Screens {
    QWidget window;
    // QPointers turn null when their widget is deleted, so a test can wait for !page or !banner to
    // see that a screen has gone.
    QPointer<CallPage> page;
    QPointer<CallIncoming> banner;
    QPointer<VideoCallMini> mini;
    int pagesFinished = 0;
    Screens(CallDevice &device)
    {
        window.resize(480, 640);
        VideoCaller &vc = device.caller();
        QObject::connect(&vc, &VideoCaller::bigWindowRequested, &vc, [this, &device, &vc] {
            // Removes a page still left from before, so that a device has one page at a time.
            delete page;
            page = new CallPage(device);
            page->resize(480, 640);
            page->show();
            // Counts pages that end with their call. Shrinking does not come through here, so a
            // call that went through the mini window still counts once.
            QObject::connect(page, &CallPage::finished, page, [this] { ++pagesFinished; });
            QObject::connect(page, &CallPage::shrinkRequested, page, [this, &vc] {
                // The signal comes from the page itself, so the page may not be deleted on the
                // spot. It goes when control is back in the event loop, after moveToHistory() has
                // run.
                page->deleteLater();
                vc.moveToHistory();
            });
        });
        QObject::connect(&vc, &VideoCaller::miniWindowRequested, &vc, [this, &device, &vc] {
            mini = new VideoCallMini(device, &window);
            mini->move(int(vc.floatLeft), int(vc.floatTop));
            mini->show();
            // Leads back through bigWindowRequested, which builds a new page; the old one was
            // deleted on shrinking.
            QObject::connect(mini, &VideoCallMini::tapped, &vc, [&vc] { vc.openBigWindow(); });
        });
        QObject::connect(&vc, &VideoCaller::miniWindowClosed, &vc, [this] {
            // A tap on the mini window can be what closes it, so its deletion is put off as well.
            if (mini)
                mini->deleteLater();
        });
        QObject::connect(&vc, &VideoCaller::ringingStarted, &vc,
            [this, &vc](const QVariantMap &user, bool isVideo) {
                banner = new CallIncoming(user, isVideo);
                banner->resize(600, 96);
                banner->show();
                QObject::connect(
                    banner, &CallIncoming::accepted, &vc, [&vc] { vc.acceptRinging(); });
                QObject::connect(
                    banner, &CallIncoming::refused, &vc, [&vc] { vc.refuseRinging(); });
            });
        QObject::connect(&vc, &VideoCaller::ringingEnded, &vc, [this] {
            if (banner)
                banner->deleteLater();
        });
    }
    ~Screens()
    {
        // Page and banner have no parent and need deleting here. The mini window is a child of the
        // window member and goes before it. A pointer that is already null is harmless to delete.
        delete page;
        delete banner;
        delete mini;
    }
};

} // namespace

class TestGuiCallPage : public QObject {
    Q_OBJECT
    SilentSound sound;

private slots:
    void initTestCase()
    {
        QString error;
        if (!GstRtcBackend::initialize(&error))
            TESTUTIL_SKIP_OUTSIDE_CI(qPrintable(error));
        QuilSound::useBackend(&sound);
        GstRtcBackend::warmUpDtlsCertificate();
    }
    void cleanupTestCase() { QuilSound::useBackend(nullptr); }
    // Runs after each test, even one that stopped at a failed check, so the short no-answer limit
    // set below does not reach the next test.
    void cleanup() { QuilCall::noAnswerMs = 60000; }

    void placeRingAcceptSeeAndHangUp()
    {
        RecordingUi ui;
        GstRtcBackend backendA(testOptions()), backendB(testOptions());
        CallRelay relay;
        auto &a = relay.add("1", "Alice", &backendA);
        auto &b = relay.add("2", "Bob", &backendB);
        // Declared last and so destroyed first: the widgets go while the devices and backends they
        // use still exist.
        Screens sa(*a.device), sb(*b.device);

        a.device->caller().show({ { "user_id", "2" }, { "name", "Bob" } }, true, true);
        // Not polled: show() has to put up the caller's page before it returns.
        QVERIFY(sa.page);
        QTRY_COMPARE(sa.page->statusText(), QStringLiteral("Calling"));
        QCOMPARE(sa.page->endButton()->text(), QStringLiteral("Cancel"));
        QTRY_VERIFY_WITH_TIMEOUT(sb.banner, 5000);
        save(sa.page, "call_calling");
        save(sb.banner, "call_ringing_banner");

        QTest::mouseClick(sb.banner->acceptButton(), Qt::LeftButton);
        QTRY_VERIFY(sb.page);
        QCOMPARE(sb.page->statusText(), QStringLiteral("Connecting")); // the callee's view
        QTRY_VERIFY_WITH_TIMEOUT(sa.page->isConnected() && sb.page->isConnected(), 20000);
        QCOMPARE(sa.page->endButton()->text(), QStringLiteral("Hang up"));
        // The peer's picture fills the page: the middle of the test bars is green.
        const auto middleIsGreen = [](CallPage *p) {
            // Green alone would also be high in the white, yellow and cyan bars, so red and blue
            // have to be low too.
            const QColor c = p->grab().toImage().pixelColor(p->width() / 2, p->height() / 2);
            return c.green() > 150 && c.red() < 90 && c.blue() < 90;
        };
        QTRY_VERIFY_WITH_TIMEOUT(middleIsGreen(sa.page), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(middleIsGreen(sb.page), 10000);
        save(sa.page, "call_connected_caller");
        save(sb.page, "call_connected_callee");
        // Each picture asks its stream for frames of its own size: the peer's at the page's, the
        // own one at the small box's.
        const auto pixels
            = [](QWidget *w) { return (QSizeF(w->size()) * w->devicePixelRatioF()).toSize(); };
        QuilCall &ea = a.device->engine();
        // Renderer sizes are in device pixels: a 480x640 page asks for 480x640 at ratio 1 and for
        // 960x1280 at ratio 2.
        QCOMPARE(ea.peerRenderer.shownSize(), pixels(sa.page));
        QTRY_COMPARE(ea.localRenderer.shownSize(), pixels(sa.page->smallPicture()));

        // A tap hides the controls, a second one brings them back.
        QTest::mouseClick(sa.page, Qt::LeftButton, {}, QPoint(40, sa.page->height() / 2));
        QVERIFY(!sa.page->showsControls());
        QVERIFY(!sa.page->endButton()->isVisible());
        QTest::mouseClick(sa.page, Qt::LeftButton, {}, QPoint(40, sa.page->height() / 2));
        QVERIFY(sa.page->endButton()->isVisible());
        // The microphone switch reaches the engine.
        QTest::mouseClick(sa.page->microphoneButton(), Qt::LeftButton);
        QVERIFY(!a.device->engine().microphoneOn);
        QCOMPARE(sa.page->microphoneButton()->text(), QStringLiteral("Mic off"));

        // Shrink into the mini window, which shows the peer's picture at once, and back.
        QTest::mouseClick(sa.page->exitButton(), Qt::LeftButton);
        // The page goes through deleteLater(), so this waits. The mini window was made during the
        // click and is there by then.
        QTRY_VERIFY(!sa.page);
        QVERIFY(sa.mini);
        QVERIFY(sa.mini->isConnected() && sa.mini->peerReady());
        // Looser than the check on the page: a third of the way across, the bar need not be the
        // green one, and several bars have a high green value. It shows that a picture is there
        // and not a dark box.
        const auto greenInside = [](QWidget *w) {
            const QColor c = w->grab().toImage().pixelColor(w->width() / 3, w->height() / 2);
            return c.green() > 150;
        };
        QTRY_VERIFY(greenInside(sa.mini));
        // The page's size has gone with the page. If it were still registered, the larger 480x640
        // would win over the mini window's.
        QCOMPARE(ea.peerRenderer.shownSize(), pixels(sa.mini));
        QVERIFY(ea.localRenderer.shownSize().width() < pixels(sa.mini).width());
        save(sa.mini, "call_mini_window");
        QTest::mouseClick(sa.mini, Qt::LeftButton);
        QTRY_VERIFY(sa.page && !sa.mini);

        QTRY_VERIFY(a.device->engine().seconds >= 1);
        QTest::mouseClick(sa.page->endButton(), Qt::LeftButton);
        QTRY_COMPARE(CallRelay::recordTypes(b), QStringList { "hang_up" });
        QCOMPARE(CallRelay::recordTypes(a), QStringList { "hang_up" });
        // Two pages were shown on this side during the call, but only the second one finished.
        QTRY_COMPARE(sa.pagesFinished, 1);
        QTRY_COMPARE(sb.pagesFinished, 1);
    }

    void refusedAndUnanswered_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QString>("callerRecord");
        QTest::newRow("refused") << true << "refuse";
        // Nobody touches the banner in this row, so the caller's no-answer limit ends the call.
        QTest::newRow("no answer") << false << "timeout";
    }
    void refusedAndUnanswered()
    {
        QFETCH(bool, refuse);
        QFETCH(QString, callerRecord);
        RecordingUi ui;
        // Set before the call is placed. 1500 ms leaves time for the banner to appear and still
        // ends well within the 5 s wait below.
        QuilCall::noAnswerMs = 1500;
        GstRtcBackend backendA(testOptions()), backendB(testOptions());
        CallRelay relay;
        auto &a = relay.add("1", "Alice", &backendA);
        auto &b = relay.add("2", "Bob", &backendB);
        Screens sa(*a.device), sb(*b.device);
        a.device->caller().show({ { "user_id", "2" }, { "name", "Bob" } }, false, true);
        QTRY_VERIFY_WITH_TIMEOUT(sb.banner, 5000);
        if (refuse)
            QTest::mouseClick(sb.banner->refuseButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(sa.pagesFinished, 1, 5000);
        // In both rows the banner must go: by the click on refuse, or because the caller gave up.
        QTRY_VERIFY(!sb.banner);
        QCOMPARE(CallRelay::recordTypes(a), QStringList { callerRecord });
        // The called side ends with the same record type as the caller, "refuse" or "timeout", and
        // has not opened a call page.
        QTRY_COMPARE(CallRelay::recordTypes(b), QStringList { callerRecord });
        QVERIFY(!sb.page);
    }
};

QTEST_MAIN(TestGuiCallPage)
#include "tst_gui_call_page.moc"
