// The call page's views over a scripted engine: the status line and its spinner, the peer's
// avatar, the small picture that is dragged and tapped, the blurred background.
#include "calls/page/call_backdrop.h"
#include "calls/page/call_button.h"
#include "calls/page/call_incoming.h"
#include "calls/page/call_page.h"
#include "calls/page/call_picture.h"
#include "calls/page/video_call_mini.h"
#include "calls/quil_call.h"
#include "calls/video_caller.h"
#include "foundation/app_theme.h"
#include "foundation/quil_sound.h"
#include "shell/components/asset_icon.h"
#include "shell/components/asset_image.h"
#include "shell/components/dot_spinner.h"
#include "shell/components/drag_move_box.h"
#include "shell/components/quil_avatar.h"
#include "support/call_relay.h"
#include "support/fake_rtc_backend.h"
#include "support/recording_ui.h"
#include "support/silent_sound.h"
#include "support/test_util.h"

#include <QLabel>
#include <QtTest>

namespace {

QImage filled(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace

class TestGuiCallPageViews : public QObject {
    Q_OBJECT
    SilentSound sound;
    std::unique_ptr<CallRelay> relay;
    FakeRtcBackend backendA;
    FakeRtcBackend backendB;
    CallRelay::Device *a = nullptr;
    CallRelay::Device *b = nullptr;

    QList<QPointer<CallPage>> pages;

    QuilCall &eng(CallRelay::Device *d) { return d->device->engine(); }
    // A page as the overlay opens it: it deletes itself when the call closes.
    CallPage &openPage(CallRelay::Device *d)
    {
        auto *page = new CallPage(*d->device);
        pages << page;
        page->resize(375, 600);
        page->show();
        return *page;
    }

    // A places a call to B and B answers; both devices' engines connect.
    void connectCall(bool video)
    {
        a->device->caller().show({ { "user_id", "2" }, { "name", "Bob" } }, video, true);
        QTRY_VERIFY(b->device->caller().isCalling);
        b->device->caller().acceptRinging();
        QTRY_COMPARE(backendA.connections.size(), 2);
        QTRY_COMPARE(backendB.connections.size(), 2);
        QTRY_VERIFY(eng(a).peerReady && eng(b).peerReady);
        backendA.reportAll("completed");
        backendB.reportAll("connected");
        QTRY_COMPARE(eng(a).connectState, ConnectState::connected);
    }

private slots:
    void initTestCase() { QuilSound::useBackend(&sound); }
    void cleanupTestCase() { QuilSound::useBackend(nullptr); }
    void init()
    {
        backendA = FakeRtcBackend();
        backendB = FakeRtcBackend();
        relay = std::make_unique<CallRelay>();
        a = &relay->add("1", "Alice", &backendA);
        b = &relay->add("2", "Bob", &backendB);
    }
    void cleanup()
    {
        qDeleteAll(pages);
        pages.clear();
        relay.reset();
    }

    void statusLineAndSpinner()
    {
        RecordingUi ui;
        a->device->caller().show({ { "user_id", "2" }, { "name", "Bob" } }, false, true);
        CallPage &page = openPage(a);
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Calling: the text alone, the dots beside it, and they move.
        QCOMPARE(page.statusLabel()->text(), QStringLiteral("Calling"));
        QVERIFY(page.statusSpinner()->isVisible());
        QVERIFY(page.statusSpinner()->isRunning());
        QVERIFY(page.avatar()->isVisible());
        QCOMPARE(page.nameLabel()->text(), QStringLiteral("Bob"));
        // A failed connection keeps the page up, in red, still followed by the dots.
        QuilCall::failDelayMs = 60000;
        QTRY_VERIFY(b->device->caller().isCalling);
        backendA.failConnections = true;
        b->device->caller().acceptRinging();
        QTRY_COMPARE(page.statusLabel()->text(), QStringLiteral("Connect failed"));
        QVERIFY(page.statusLabel()->styleSheet().contains("#E5484D"));
        QVERIFY(page.statusSpinner()->isVisible());
        QuilCall::failDelayMs = 2000;
    }

    void connectedVoiceShowsThePeerWithoutDots()
    {
        RecordingUi ui;
        connectCall(false);
        CallPage &page = openPage(a);
        QVERIFY(page.isConnected());
        QVERIFY(!page.statusSpinner()->isVisible());
        QVERIFY(!page.statusLabel()->isVisible());
        QVERIFY(page.avatar()->isVisible()); // a voice call shows who talks
        QVERIFY(!page.smallBox()->isVisible());
    }

    void smallPictureIsDraggedAndTapped()
    {
        RecordingUi ui;
        connectCall(true);
        CallPage &page = openPage(a);
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(!page.avatar()->isVisible());
        DragMoveBox *box = page.smallBox();
        QVERIFY(box->isVisible());
        // 250 design units wide, the page's shape, at the top right.
        QCOMPARE(box->width(), 125);
        QCOMPARE(box->height(), 125 * 600 / 375);
        QVERIFY(box->geometry().right() < page.width() && box->x() > page.width() / 2);
        // The local picture is small while the peer's is big.
        QCOMPARE(page.smallPicture()->source(), &eng(a).localRenderer);
        QVERIFY(page.smallPicture()->isMirrored());

        // A drag moves the box and swaps nothing; far past the edge it stays inside the page.
        const QPoint start = box->pos();
        CallPicture *pic = page.smallPicture();
        const QPoint grab(20, 20);
        QTest::mousePress(pic, Qt::LeftButton, {}, grab);
        QTest::mouseMove(pic, grab + QPoint(-40, 60));
        QTest::mouseRelease(pic, Qt::LeftButton, {}, pic->mapFromGlobal(pic->mapToGlobal(grab)));
        QCOMPARE(box->pos(), start + QPoint(-40, 60));
        QVERIFY(page.peerBig());
        box->dragBy(QPointF(-2000, 5000));
        QCOMPARE(box->x(), 0);
        QCOMPARE(box->geometry().bottom(), page.height() - 1);
        QVERIFY(page.showsControls()); // the page under it saw no tap

        // A tap swaps the pictures, in the page and for the mini window.
        QTest::mouseClick(page.smallPicture(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!page.peerBig());
        QVERIFY(!eng(a).peerBig);
        QCOMPARE(page.smallPicture()->source(), &eng(a).peerRenderer);
        QVERIFY(!page.smallPicture()->isMirrored());
        QVERIFY(page.showsControls());

        // The peer's frame fills the small box, the local one the page.
        auto *peerStream = static_cast<FakeRtcStream *>(eng(a).peerStream());
        auto *localStream = static_cast<FakeRtcStream *>(eng(a).localStream());
        QVERIFY(peerStream && localStream);
        peerStream->pushFrame(filled({ 64, 48 }, Qt::red));
        localStream->pushFrame(filled({ 64, 48 }, Qt::blue));
        QTRY_COMPARE(page.smallPicture()->grab().toImage().pixelColor(60, 100), QColor(Qt::red));
        QTRY_COMPARE(page.grab().toImage().pixelColor(page.width() / 2, page.height() / 2),
            QColor(Qt::blue));

        // The swap carries over to the mini window: the local picture is big there too.
        QWidget window;
        window.resize(375, 600);
        VideoCallMini mini(*a->device, &window);
        window.show();
        QTRY_COMPARE(mini.grab().toImage().pixelColor(mini.width() / 3, mini.height() / 2),
            QColor(Qt::blue));
    }

    void miniAndBannerDots()
    {
        RecordingUi ui;
        QuilCall::failDelayMs = 60000;
        a->device->caller().show({ { "user_id", "2" }, { "name", "Bob" } }, true, true);
        QWidget window;
        window.resize(375, 600);
        VideoCallMini mini(*a->device, &window);
        window.show();
        QVERIFY(mini.spinner()->isVisible());
        QTRY_VERIFY(b->device->caller().isCalling);
        backendA.failConnections = true;
        b->device->caller().acceptRinging();
        QTRY_COMPARE(mini.statusText(), QStringLiteral("Connect failed"));
        QVERIFY(!mini.spinner()->isVisible()); // "Connect failed" has no dots
        QuilCall::failDelayMs = 2000;

        CallIncoming banner({ { "name", "Alice" } }, true);
        banner.show();
        QVERIFY(banner.spinner()->isVisible());
        QVERIFY(banner.spinner()->isRunning());
    }

    // Every picture the call page, the mini window and the banner name is in the bundle and
    // draws something.
    void iconsOfTheCallScreens_data()
    {
        QTest::addColumn<QString>("asset");
        for (const char *name : { "call_bg", "exit_full", "camera_switch", "hang_up", "mic",
                 "mic_close", "speaker", "speaker_close", "camera", "camera_close", "logo",
                 "refuse_call", "accept_video", "accept_voice" })
            QTest::newRow(name) << QStringLiteral("assets/images/%1.png").arg(name);
    }
    void iconsOfTheCallScreens()
    {
        QFETCH(QString, asset);
        QVERIFY(AssetIcon::exists(asset));
        const QImage image = AssetIcon::render(asset, QSize(48, 48));
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                painted += qAlpha(image.pixel(x, y)) > 128;
        QVERIFY2(painted > 48 * 48 / 20, qPrintable(QString::number(painted)));
    }

    // The buttons show the icon of their state, and the icon is what they draw.
    void buttonsDrawTheIconOfTheirState()
    {
        RecordingUi ui;
        connectCall(true);
        CallPage &page = openPage(a);
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const auto iconOf = [](CallButton *b) { return b->iconAsset().section('/', -1); };
        QCOMPARE(iconOf(page.microphoneButton()), "mic.png");
        QCOMPARE(iconOf(page.speakerButton()), "speaker.png");
        QCOMPARE(iconOf(page.cameraButton()), "camera.png");
        QCOMPARE(iconOf(page.endButton()), "hang_up.png");
        QCOMPARE(iconOf(page.switchCameraButton()), "camera_switch.png");
        QCOMPARE(iconOf(page.exitButton()), "exit_full.png");
        TestUtil::grab(&page, "call_page_video_connected");
        for (CallButton *b : { page.microphoneButton(), page.speakerButton(), page.cameraButton() })
            QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(iconOf(page.microphoneButton()), "mic_close.png");
        QCOMPARE(iconOf(page.speakerButton()), "speaker_close.png");
        QCOMPARE(iconOf(page.cameraButton()), "camera_close.png");
        QCOMPARE(page.microphoneButton()->look(), CallButton::Look::off);
        TestUtil::grab(&page, "call_page_video_switches_off");
        // A connected video call's hang-up is the bigger icon without a label.
        QCOMPARE(page.endButton()->diameter(), 70);

        for (CallButton *b : { page.microphoneButton(), page.speakerButton(), page.cameraButton(),
                 page.endButton(), page.switchCameraButton(), page.exitButton() }) {
            QVERIFY2(b->isVisible(), qPrintable(b->iconAsset()));
            const QImage drawn = b->grab().toImage();
            const QString asset = b->iconAsset();
            b->setIconAsset(QString());
            const QImage bare = b->grab().toImage();
            b->setIconAsset(asset);
            QVERIFY2(drawn != bare, qPrintable(asset));
        }

        for (const bool video : { true, false }) {
            CallIncoming banner({ { "name", "Alice" } }, video);
            banner.resize(345, 96);
            banner.show();
            QVERIFY(QTest::qWaitForWindowExposed(&banner));
            QCOMPARE(iconOf(banner.refuseButton()), "refuse_call.png");
            QCOMPARE(iconOf(banner.acceptButton()),
                video ? QStringLiteral("accept_video.png") : QStringLiteral("accept_voice.png"));
            QCOMPARE(banner.logo()->assetPath(), "assets/images/logo.png");
            TestUtil::grab(&banner, video ? "call_banner_video" : "call_banner_voice");
        }
    }

    void voiceMiniDrawsTheCallIcon()
    {
        RecordingUi ui;
        connectCall(false);
        QWidget window;
        window.resize(375, 600);
        VideoCallMini mini(*a->device, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TestUtil::grab(&mini, "call_mini_voice");
        // The icon in the theme's colour above the talk time.
        const QImage image = mini.grab().toImage();
        int primary = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < image.width(); ++x)
                primary += image.pixelColor(x, y) == AppTheme::current().primary;
        QVERIFY2(primary > 20, qPrintable(QString::number(primary)));
    }

    void backdropBlur()
    {
        // A flat picture stays flat to the very edges: the blur extends the edges, never darkens
        // them.
        const QImage flat = CallBackdrop::blurred(
            filled({ 40, 40 }, QColor(200, 120, 40)), QSize(300, 500), CallPage::backdropBlur());
        QCOMPARE(flat.size(), QSize(300, 500));
        for (const QPoint pt : { QPoint(0, 0), QPoint(299, 499), QPoint(150, 250) })
            QCOMPARE(flat.pixelColor(pt).rgb(), QColor(200, 120, 40).rgb());

        // A sharp edge spreads over tens of pixels on either side.
        QImage half = filled({ 200, 200 }, Qt::black);
        for (int y = 0; y < 200; ++y)
            for (int x = 100; x < 200; ++x)
                half.setPixel(x, y, qRgb(255, 255, 255));
        const QImage soft = CallBackdrop::blurred(half, QSize(200, 200), CallPage::backdropBlur());
        const int atEdge = qGray(soft.pixel(100, 100));
        QVERIFY2(atEdge > 90 && atEdge < 165, qPrintable(QString::number(atEdge)));
        QVERIFY(qGray(soft.pixel(80, 100)) > 30); // dark side lit up
        QVERIFY(qGray(soft.pixel(120, 100)) < 225); // light side dimmed
        QVERIFY(qGray(soft.pixel(2, 100)) < 10); // far away: untouched
        QVERIFY(qGray(soft.pixel(197, 100)) > 245);

        // A wide picture covers a tall page: cut at the sides, not squeezed.
        QImage wide = filled({ 300, 100 }, Qt::black);
        for (int y = 0; y < 100; ++y)
            for (int x = 120; x < 180; ++x)
                wide.setPixel(x, y, qRgb(255, 255, 255));
        const QImage covered = CallBackdrop::blurred(wide, QSize(100, 100), 1);
        QVERIFY(qGray(covered.pixel(50, 50)) > 200);
        QVERIFY(qGray(covered.pixel(2, 50)) < 20);

        QVERIFY(CallBackdrop::blurred(QImage(), QSize(10, 10), 5).isNull());
        QVERIFY(CallBackdrop::blurred(half, QSize(), 5).isNull());
    }
};

QTEST_MAIN(TestGuiCallPageViews)
#include "tst_gui_call_page_views.moc"
