/*
 * Produces PNG screenshots by grabbing the app's screen once and cropping that still image.
 * capture() turns down modes that supports() rejects, waits briefly, grabs, and for a region or
 * window shows a CaptureOverlay over the grab. The overlay answers with a rectangle in logical
 * pixels, which is cut out in device pixels; window mode also hands it the top-level windows'
 * rectangles. current() prefers an installed capturer over this one.
 */
#include "chat/composer/screen_capturer.h"

#include "chat/composer/capture_overlay.h"
#include "platform/replaceable.h"
#include "platform/x11_windows.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <qcorosignal.h>
#include <qcorotimer.h>

namespace {

bool isX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QScreen *screenOfApp()
{
    if (QWidget *w = QApplication::activeWindow())
        if (w->screen())
            return w->screen();
    return QGuiApplication::primaryScreen();
}

QByteArray pngOf(const QPixmap &pm)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pm.save(&buffer, "PNG");
    return bytes;
}

// X11 (and Windows) hand out the root window's pixels; Wayland and headless platforms do not.
class DesktopScreenCapturer final : public ScreenCapturer {
public:
    bool supports(CaptureMode mode) const override
    {
        const bool grabs = isX11() || QGuiApplication::platformName() == QLatin1String("windows");
        // Picking a window needs the X11 window list, so on Windows only region and screen are
        // supported.
        if (mode == CaptureMode::window)
            return isX11() && X11Windows::available();
        return grabs;
    }

    QCoro::Task<std::optional<QByteArray>> capture(CaptureMode mode, QString path) override
    {
        QScreen *screen = screenOfApp();
        if (!screen || !supports(mode))
            co_return std::nullopt;
        // Our own popup menu has just closed: one moment for the desktop to repaint without it.
        QTimer settle;
        // The timer must be running before the await, which resumes at its timeout. The coroutine
        // suspends meanwhile, so the event loop goes on handling repaints.
        settle.setSingleShot(true);
        settle.start(150);
        co_await settle;
        const QPixmap frozen = screen->grabWindow(0);
        if (frozen.isNull())
            co_return std::nullopt;
        QPixmap result = frozen;
        if (mode != CaptureMode::screen) {
            QList<QRect> windows;
            if (mode == CaptureMode::window) {
                const QPoint origin = screen->geometry().topLeft();
                const qreal dpr = frozen.devicePixelRatio();
                // With a ratio of 2 and a screen at the origin, a window at 200,100 sized 800x600
                // is listed at 100,50 sized 400x300.
                for (const QRect &w : X11Windows::stackedTopLevels()) {
                    // Device pixels of the root to this screen's logical pixels.
                    const QRect logical(QPoint(qRound(w.x() / dpr), qRound(w.y() / dpr)) - origin,
                        QSize(qRound(w.width() / dpr), qRound(w.height() / dpr)));
                    windows << logical;
                }
            }
            auto *overlay = new CaptureOverlay(frozen, mode == CaptureMode::window, windows);
            overlay->setGeometry(screen->geometry());
            overlay->showFullScreen();
            overlay->raise();
            overlay->activateWindow();
            const std::optional<QRect> chosen = co_await qCoro(overlay, &CaptureOverlay::finished);
            if (!chosen)
                co_return std::nullopt;
            const qreal dpr = frozen.devicePixelRatio();
            // copy() counts the pixmap's own pixels. With a ratio of 1.5, a choice at x 10 with
            // width 101 becomes x 15 and width 152 (151.5 rounded up).
            const QRect device(QPoint(qRound(chosen->x() * dpr), qRound(chosen->y() * dpr)),
                QSize(qRound(chosen->width() * dpr), qRound(chosen->height() * dpr)));
            result = frozen.copy(device);
        }
        const QByteArray bytes = pngOf(result);
        if (!path.isEmpty()) {
            // QPixmap::save() creates no directories, so the parent folder has to exist first.
            QDir().mkpath(QFileInfo(path).absolutePath());
            result.save(path, "PNG");
        }
        co_return bytes;
    }
};

} // namespace

ScreenCapturer &ScreenCapturer::current()
{
    static DesktopScreenCapturer desktop;
    return Replaceable<ScreenCapturer>::orDefault(desktop);
}

void ScreenCapturer::install(ScreenCapturer *capturer)
{
    Replaceable<ScreenCapturer>::install(capturer);
}
