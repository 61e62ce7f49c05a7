/*
 * Shows a still picture and turns mouse input into one rectangle or a cancel. In region mode a
 * press sets the anchor, moves stretch the selection and the release hands it to finish(); in
 * window mode moves highlight the window under the pointer and a press takes it. m_selection is
 * the part that paintEvent() leaves bright.
 */
#include "chat/composer/capture_overlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
// The pixels between two pointer positions: a drag of 160 across covers 160 pixels.
QRect spanOf(const QPoint &a, const QPoint &b)
{
    // From (300, 200) to (140, 80) gives (140, 80) with size 160 x 120, the same as when dragged
    // the other way.
    return QRect(QPoint(qMin(a.x(), b.x()), qMin(a.y(), b.y())),
        QSize(qAbs(a.x() - b.x()), qAbs(a.y() - b.y())));
}
} // namespace

CaptureOverlay::CaptureOverlay(const QPixmap &frozen, bool pickWindow, const QList<QRect> &windows)
    : QWidget(nullptr,
        Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::BypassWindowManagerHint)
    , m_frozen(frozen)
    , m_pickWindow(pickWindow)
    , m_windows(windows)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QRect CaptureOverlay::windowAt(const QPoint &pos) const
{
    // The list starts with the topmost window, so the first hit is the one seen there; its part
    // outside the overlay is cut off.
    for (const QRect &w : m_windows) {
        if (w.contains(pos))
            return w.intersected(rect());
    }
    return {};
}

void CaptureOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(rect(), m_frozen);
    QRegion dim(rect());
    if (!m_selection.isEmpty())
        dim -= QRegion(m_selection);
    p.setClipRegion(dim);
    p.fillRect(rect(), QColor(0, 0, 0, 110));
    p.setClipping(false);
    if (!m_selection.isEmpty()) {
        p.setPen(QPen(QColor::fromRgba(0xFF2AAE67), 2));
        // drawRect() reaches one pixel past a rectangle's width and height, hence the 1 taken off.
        p.drawRect(m_selection.adjusted(0, 0, -1, -1));
    }
}

void CaptureOverlay::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::RightButton) {
        finish(std::nullopt);
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    if (m_pickWindow) {
        const QRect w = windowAt(e->position().toPoint());
        // A press where no window lies does nothing and leaves the overlay open.
        if (!w.isEmpty())
            finish(w);
        return;
    }
    m_dragging = true;
    m_anchor = e->position().toPoint();
    m_selection = QRect(m_anchor, QSize(0, 0));
    update();
}

void CaptureOverlay::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    if (m_pickWindow) {
        const QRect w = windowAt(pos);
        if (w != m_selection) {
            m_selection = w;
            update();
        }
        return;
    }
    if (m_dragging) {
        m_selection = spanOf(m_anchor, pos).intersected(rect());
        update();
    }
}

void CaptureOverlay::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    const QRect chosen = spanOf(m_anchor, e->position().toPoint()).intersected(rect());
    // A click without a drag is no region: the user may start again.
    if (chosen.width() < 3 || chosen.height() < 3) {
        m_selection = QRect();
        update();
        return;
    }
    finish(chosen);
}

void CaptureOverlay::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape)
        finish(std::nullopt);
}

void CaptureOverlay::finish(std::optional<QRect> chosen)
{
    if (m_done)
        return;
    // Set before the signal, so a second call made during it returns at once.
    m_done = true;
    // Hidden first, so receivers of the signal run without the layer in view; close() then also
    // deletes the widget.
    hide();
    emit finished(chosen);
    close();
}
