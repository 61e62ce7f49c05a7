// The desktop's own capturer on a real X server (run it under Xvfb with QT_QPA_PLATFORM=xcb;
// headless platforms cannot capture and the capturer says so): full screen to a file, a dragged
// region, a picked window, and Esc cancelling.
#include "chat/composer/capture_overlay.h"
#include "chat/composer/screen_capturer.h"
#include "support/test_util.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QtTest>

#include <qcorotask.h>

#include <optional>

namespace {

// Returns the first visible overlay among the top-level widgets, or null. The capturer hands out
// no pointer to it, so the tests look for it by type, and the visibility check passes over one
// that is hidden.
CaptureOverlay *overlay()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *o = qobject_cast<CaptureOverlay *>(w); o && o->isVisible())
            return o;
    return nullptr;
}

// Runs a capture while `act` works the overlay, as the user would.
std::optional<QByteArray> captureWith(
    CaptureMode mode, const QString &path, const std::function<void(CaptureOverlay *)> &act)
{
    std::optional<QByteArray> result;
    bool done = false;
    // A named local, because the coroutine body reaches its captures through the lambda object; a
    // temporary would be destroyed while the capture is still suspended.
    auto run = [&]() -> QCoro::Task<> {
        result = co_await ScreenCapturer::current().capture(mode, path);
        done = true;
    };
    auto task = run();
    // With an empty act, as in the full screen test, no overlay is waited for and the capture
    // simply runs to its end.
    if (act) {
        if (!QTest::qWaitFor([] { return overlay() != nullptr; }, 5000))
            return std::nullopt;
        QTest::qWait(50);
        act(overlay());
    }
    // A timeout only warns here. The result then stays empty, so a caller that expects bytes fails
    // at its own check.
    if (!QTest::qWaitFor([&] { return done; }, 5000))
        qWarning("the capture did not end");
    return result;
}

QSize sizeOf(const QByteArray &png)
{
    // Bytes that do not decode leave a null image, whose size is 0 by 0, so a size comparison
    // fails instead of crashing.
    QImage img;
    img.loadFromData(png);
    return img.size();
}

} // namespace

class TestGuiScreenCapture : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Other platforms must deny support for both modes before the rest is skipped.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QVERIFY(!ScreenCapturer::current().supports(CaptureMode::screen));
            QVERIFY(!ScreenCapturer::current().supports(CaptureMode::window));
            TESTUTIL_SKIP_OUTSIDE_CI("needs an X server (QT_QPA_PLATFORM=xcb)");
        }
    }

    void fullScreenToAFile()
    {
        const QString path = TestUtil::scratchDir("screen_capture") + "/images/cap_1.png";
        const auto bytes = captureWith(CaptureMode::screen, path, {});
        QVERIFY(bytes);
        const QScreen *s = QGuiApplication::primaryScreen();
        // Screen geometry is in logical units and the capture in device pixels: 1280 by 800 at
        // ratio 2 must give 2560 by 1600.
        QCOMPARE(sizeOf(*bytes), s->geometry().size() * s->devicePixelRatio());
        QCOMPARE(QImage(path).size(), sizeOf(*bytes));
    }

    void draggedRegion()
    {
        const auto bytes = captureWith(CaptureMode::region, {}, [](CaptureOverlay *o) {
            // The release point sets the size: 260 - 100 by 200 - 80 is 160 by 120. Stopping at
            // the last move would give 100 by 70.
            QTest::mousePress(o, Qt::LeftButton, {}, QPoint(100, 80));
            QTest::mouseMove(o, QPoint(200, 150));
            QTest::mouseRelease(o, Qt::LeftButton, {}, QPoint(260, 200));
        });
        QVERIFY(bytes);
        QCOMPARE(
            sizeOf(*bytes), QSize(160, 120) * QGuiApplication::primaryScreen()->devicePixelRatio());
    }

    void pickedWindow()
    {
        QWidget target;
        // Without a frame the captured size is exactly the geometry set below, with no title bar
        // added. The click at (400, 300) falls inside it, as it covers x 300 to 539 and y 220 to
        // 379.
        target.setWindowFlag(Qt::FramelessWindowHint);
        target.setGeometry(300, 220, 240, 160);
        target.setStyleSheet("background: #C62828;");
        target.show();
        QVERIFY(QTest::qWaitForWindowExposed(&target));
        QTest::qWait(200);
        const auto bytes = captureWith(CaptureMode::window, {}, [](CaptureOverlay *o) {
            QTest::mouseMove(o, QPoint(400, 300));
            QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(400, 300));
        });
        QVERIFY(bytes);
        QImage img;
        img.loadFromData(*bytes);
        QCOMPARE(
            img.size(), QSize(240, 160) * QGuiApplication::primaryScreen()->devicePixelRatio());
        // The centre pixel shows that the window's own content was captured, not just an area of
        // the right size.
        QCOMPARE(QColor(img.pixel(img.width() / 2, img.height() / 2)), QColor("#C62828"));
    }

    void escapeCancels()
    {
        const auto bytes = captureWith(
            CaptureMode::region, {}, [](CaptureOverlay *o) { QTest::keyClick(o, Qt::Key_Escape); });
        QVERIFY(!bytes);
    }
};

QTEST_MAIN(TestGuiScreenCapture)
#include "tst_gui_screen_capture.moc"
