/*
 * Runs the application's one top-level window. QtWindowManager creates the AppWindow on first
 * need, passes its signals on and carries out size, state and placement requests. AppWindow
 * replaces the missing system frame: it filters the events of its native window, shows resize
 * cursors near the edges and hands an edge press to the window system. A close is either refused
 * and reported through closeRequested, or let through once destroy() has set the closing flag.
 */
#include "shell/qt_window_manager.h"

#include "foundation/lg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

AppWindow::AppWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // Closing only hides the widget; the manager keeps the pointer and deletes the window itself.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

AppWindow::~AppWindow()
{
    // The override cursor belongs to the whole application, so it would outlive the window if it
    // were not taken back here.
    setEdgeCursor({});
}

void AppWindow::closeEvent(QCloseEvent *event)
{
    // While preventClose is set, a close request changes nothing but emits the signal, and the
    // listener decides what happens. destroy() sets closing first to get past this.
    if (preventClose && !closing) {
        event->ignore();
        emit closeRequested();
        return;
    }
    QWidget::closeEvent(event);
}

bool AppWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        emit activated();
        break;
    case QEvent::WinIdChange:
    case QEvent::Show:
        // The native window sees every pointer move, whichever child is under it.
        if (QWindow *w = windowHandle(); w && w != m_watched) {
            // The native window can be replaced, so the filter moves to the new one. The QPointer
            // is already null if the old one has been deleted.
            if (m_watched)
                m_watched->removeEventFilter(this);
            m_watched = w;
            w->installEventFilter(this);
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Gives the edges whose band holds the position, or none when the window is fixed, maximised or
// full screen. With a width of 800 and a border of 5, x from 0 to 4 is left and x from 795 is
// right; a corner gives two edges.
Qt::Edges AppWindow::edgesAt(QPointF pos) const
{
    Qt::Edges edges;
    if (!resizable || isMaximized() || isFullScreen())
        return edges;
    if (pos.x() < resizeBorder)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - resizeBorder)
        edges |= Qt::RightEdge;
    if (pos.y() < resizeBorder)
        edges |= Qt::TopEdge;
    if (pos.y() >= height() - resizeBorder)
        edges |= Qt::BottomEdge;
    return edges;
}

void AppWindow::setEdgeCursor(Qt::Edges edges)
{
    // Override cursors form a stack. A non-empty m_cursorEdges means that one entry of ours is on
    // it, so a change of edges pops the old entry before pushing the next, and repeated moves
    // along one edge push nothing.
    if (edges == m_cursorEdges)
        return;
    if (m_cursorEdges)
        QGuiApplication::restoreOverrideCursor();
    m_cursorEdges = edges;
    if (!edges)
        return;
    Qt::CursorShape shape = Qt::SizeHorCursor;
    const bool h = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool v = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (h && v) {
        // Top left and bottom right share the "\" shaped cursor; the other two corners take the
        // "/" shaped one.
        const bool mainDiagonal
            = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
        shape = mainDiagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    } else if (v) {
        shape = Qt::SizeVerCursor;
    }
    QGuiApplication::setOverrideCursor(QCursor(shape));
}

bool AppWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_watched)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        // With a button held, a drag is under way and the cursor keeps its shape even when it
        // crosses an edge band.
        if (e->buttons() == Qt::NoButton)
            setEdgeCursor(edgesAt(e->position()));
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        const Qt::Edges edges = edgesAt(e->position());
        // The press is swallowed only if the system really starts a resize; otherwise it goes on
        // to the widget under the pointer.
        if (e->button() == Qt::LeftButton && edges && m_watched->startSystemResize(edges))
            return true;
        break;
    }
    case QEvent::Leave:
        setEdgeCursor({});
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

QtWindowManager::QtWindowManager(QObject *parent)
    : WindowManager(parent)
{
}

QtWindowManager::~QtWindowManager()
{
    delete m_window;
}

namespace {

// The window's icon, read again at each request and kept nowhere: the window system takes its own
// copy when the icon is set, and a 256-pixel picture held by the window costs a quarter megabyte.
class WindowIconEngine final : public QIconEngine {
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        painter->drawImage(rect, read());
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        QImage image = read();
        // The picture is scaled within the asked size, so a request of 32 by 16 gives 16 by 16. An
        // unreadable picture skips scaling and ends as a null pixmap.
        if (!image.isNull() && image.size() != size)
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return QPixmap::fromImage(std::move(image));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return { kSize }; }
    // The engine holds no state, so a fresh one equals a copy.
    QIconEngine *clone() const override { return new WindowIconEngine; }
    QString key() const override { return QStringLiteral("WindowIconEngine"); }

private:
    static constexpr QSize kSize { 256, 256 };

    // Through Qt's built-in PNG reader alone: a reader that may guess the format, as QIcon(path)
    // makes, loads and asks every image format plugin first, which start-up must not do.
    static QImage read()
    {
        QImageReader reader(QStringLiteral(":/assets/images/favicon.png"), "png");
        reader.setAutoDetectImageFormat(false);
        return reader.read();
    }
};

QIcon windowIcon()
{
    return QIcon(new WindowIconEngine);
}

} // namespace

// Creates the window once; later calls return at once. Methods that change the window call this
// first, so they work in any order, while the plain queries, hide() and startDragging() do without
// a window instead of creating one.
void QtWindowManager::ensureInitialized()
{
    if (m_window)
        return;
    // The window comes and goes with the tray; only destroy() ends the application.
    QApplication::setQuitOnLastWindowClosed(false);
    m_window = new AppWindow;
    m_window->setWindowTitle(lg(QStringLiteral("Corvalin")));
    m_window->setWindowIcon(windowIcon());
    connect(m_window, &AppWindow::closeRequested, this, &WindowManager::closeRequested);
    connect(m_window, &AppWindow::activated, this, &WindowManager::focused);
}

void QtWindowManager::setPreventClose(bool on)
{
    ensureInitialized();
    m_window->preventClose = on;
}

bool QtWindowManager::isPreventClose() const
{
    return m_window && m_window->preventClose;
}

void QtWindowManager::waitUntilReadyToShow(std::function<void()> ready)
{
    ensureInitialized();
    m_window->winId(); // the native window exists from here on, still hidden
    m_window->setWindowState(Qt::WindowNoState);
    center();
    // The callback runs from the event loop, after this call has returned. With the window as
    // context, it is dropped if the window is deleted first.
    QTimer::singleShot(0, m_window, std::move(ready));
}

void QtWindowManager::show()
{
    ensureInitialized();
    // Only the minimised bit is cleared, so a window that was maximised before comes back
    // maximised.
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void QtWindowManager::hide()
{
    if (m_window)
        m_window->hide();
}

void QtWindowManager::destroy()
{
    if (m_window) {
        // Must precede close(), or closeEvent() would refuse it while preventClose is set.
        m_window->closing = true;
        m_window->close();
    }
    // Needed because closing the last window no longer ends the application.
    QCoreApplication::quit();
}

void QtWindowManager::setSize(QSize size)
{
    ensureInitialized();
    const bool placed = m_window->isVisible();
    // Taken before the resize, since the old frame gives the centre to keep.
    const QRect before = m_window->frameGeometry();
    if (m_window->resizable)
        m_window->resize(size);
    else
        m_window->setFixedSize(size);
    if (!placed)
        return;
    // A shown window stays where the user put it: the new size grows or shrinks around its
    // centre, kept on the screen.
    QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    const QSize frame = m_window->frameGeometry().size();
    // Half the difference moves the corner: growing from 400 to 600 wide at x 300 gives x 200.
    QPoint at = before.topLeft()
        + QPoint((before.width() - frame.width()) / 2, (before.height() - frame.height()) / 2);
    if (screen) {
        const QRect area = screen->availableGeometry();
        // The right limit applies first and the left one last, so a frame wider than the screen
        // area starts at its left edge. The + 1 is there because QRect::right() is the last column
        // inside: for an area of 0 to 1919 and a frame of 800, x is at most 1120.
        at.setX(qMax(area.left(), qMin(at.x(), area.right() + 1 - frame.width())));
        at.setY(qMax(area.top(), qMin(at.y(), area.bottom() + 1 - frame.height())));
    }
    m_window->move(at);
}

void QtWindowManager::setMinimumSize(QSize size)
{
    ensureInitialized();
    // Remembered even while the window is fixed, where applying it would disturb the fixed size;
    // setResizable(true) applies it later.
    m_minimumSize = size;
    if (m_window->resizable)
        m_window->setMinimumSize(size);
}

void QtWindowManager::setResizable(bool on)
{
    ensureInitialized();
    m_window->resizable = on;
    if (on) {
        // Fixing the size has set both limits, so both are lifted here. A minimum that was never
        // set is an invalid QSize and counts as zero.
        m_window->setMinimumSize(m_minimumSize.isValid() ? m_minimumSize : QSize(0, 0));
        m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        m_window->setFixedSize(m_window->size());
    }
}

void QtWindowManager::center()
{
    ensureInitialized();
    QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize s = m_window->frameGeometry().size();
    // The area's origin is added because a taskbar or a second screen can shift it from zero. A
    // frame 1000 wide in an area 1920 wide starting at 0 lands at x 460.
    m_window->move(
        area.x() + (area.width() - s.width()) / 2, area.y() + (area.height() - s.height()) / 2);
}

bool QtWindowManager::isMaximized() const
{
    return m_window && m_window->isMaximized();
}

void QtWindowManager::maximize()
{
    ensureInitialized();
    m_window->showMaximized();
}

void QtWindowManager::unmaximize()
{
    ensureInitialized();
    m_window->showNormal();
}

void QtWindowManager::minimize()
{
    ensureInitialized();
    m_window->showMinimized();
}

void QtWindowManager::startDragging()
{
    // The system carries out the move from here, which needs a native window; before one exists
    // the call does nothing.
    if (m_window && m_window->windowHandle())
        m_window->windowHandle()->startSystemMove();
}

QWidget *QtWindowManager::window()
{
    ensureInitialized();
    return m_window;
}
