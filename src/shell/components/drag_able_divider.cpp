/*
 * Turns left-button drags on a strip into vertical steps for the owner's callback. A press stores
 * the pointer's height, and each move hands the difference to dragUpdate(), which drops steps in a
 * closed direction. Moving the boundary is left to the callback.
 */
#include "shell/components/drag_able_divider.h"

#include <QMouseEvent>
#include <QPainter>

DragAbleDivider::DragAbleDivider(bool allowUp, bool allowDown, std::function<void(qreal)> onDrag,
    const QColor &lineColor, qreal lineThickness, QWidget *parent)
    : QWidget(parent)
    , m_allowUp(allowUp)
    , m_allowDown(allowDown)
    , m_onDrag(std::move(onDrag))
    , m_lineColor(lineColor)
    , m_thickness(lineThickness)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The flags are already set above; this call is needed for the cursor it picks.
    setAllowed(allowUp, allowDown);
}

void DragAbleDivider::setAllowed(bool allowUp, bool allowDown)
{
    m_allowUp = allowUp;
    m_allowDown = allowDown;
    // Both ways: the up-and-down cursor; one way only: the split cursor (the platforms have no
    // one-way resize cursor).
    setCursor(m_allowUp && m_allowDown ? Qt::SizeVerCursor : Qt::SplitVCursor);
}

void DragAbleDivider::dragUpdate(qreal dy)
{
    if (dy < 0 && !m_allowUp)
        return;
    // A step of 0, as from a purely sideways move, passes both checks and reaches the callback.
    if (dy > 0 && !m_allowDown)
        return;
    if (m_onDrag)
        m_onDrag(dy);
}

void DragAbleDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovered || m_dragging) {
        // A faint band shows where the boundary can be taken.
        p.fillRect(rect(), QColor(0, 0, 0, m_dragging ? 14 : 8));
    }
    // A 2 px line in the 8 px strip starts at y = 3; the default thickness of 0 draws none.
    if (m_thickness > 0)
        p.fillRect(QRectF(0, (height() - m_thickness) / 2, width(), m_thickness), m_lineColor);
}

void DragAbleDivider::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void DragAbleDivider::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void DragAbleDivider::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    e->accept();
    m_dragging = true;
    // Global, because the strip may itself move when the owner shifts the boundary, and local
    // positions would change with it.
    m_lastY = e->globalPosition().y();
    update();
}

void DragAbleDivider::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_dragging) {
        e->ignore();
        return;
    }
    e->accept();
    const qreal y = e->globalPosition().y();
    const qreal dy = y - m_lastY;
    // Updated even when dragUpdate() drops the step, so movement in a closed direction is not
    // saved up and a turn back counts at once.
    m_lastY = y;
    dragUpdate(dy);
}

void DragAbleDivider::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    m_dragging = false;
    update();
}
