/*
 * Shifts a box away from its layout position by the distance dragged. Presses and moves, on the
 * box or seen through the filter on its child, lead to dragBy(), which sums them, clamps the sum
 * to the parent and moves the box. moveEvent() uses m_selfMove to tell these moves from the
 * layout's, so m_layoutPos stays the unshifted place the clamping counts from.
 */
#include "shell/components/drag_move_box.h"

#include <QMouseEvent>
#include <QVBoxLayout>

DragMoveBox::DragMoveBox(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_child);
    m_child->installEventFilter(this);
    m_layoutPos = pos();
    setCursor(Qt::SizeAllCursor);
}

bool DragMoveBox::laidOut() const
{
    const QWidget *p = parentWidget();
    return p && isVisible() && p->width() > 0 && p->height() > 0 && width() > 0 && height() > 0;
}

// `acc` is a shift from `place`, not a position. With a parent 400 wide, a box 100 wide and
// place.x() at 280, the shift runs from -280 to 20, which keeps the left edge between 0 and 300.
QPointF DragMoveBox::clamp(QPointF acc, QSizeF parentSize, QSizeF boxSize, QPointF place)
{
    qreal x = acc.x(), y = acc.y();
    // The box's left edge stays between 0 and the parent's width minus the box's width.
    if (x < -place.x())
        x = -place.x();
    else if (x > parentSize.width() - boxSize.width() - place.x())
        x = parentSize.width() - boxSize.width() - place.x();
    if (y < -place.y())
        y = -place.y();
    else if (y > parentSize.height() - boxSize.height() - place.y())
        y = parentSize.height() - boxSize.height() - place.y();
    return { x, y };
}

void DragMoveBox::dragBy(QPointF delta)
{
    // The sum keeps what lies beyond the edge: after a drag 50 px too far, the pointer must come
    // back 50 px before the box moves again.
    m_accumulated += delta;
    if (!laidOut())
        return; // nothing laid out yet: the shift waits
    const QPointF shown = clamp(
        m_accumulated, QSizeF(parentWidget()->size()), QSizeF(size()), QPointF(m_layoutPos));
    if (shown == m_shown)
        return;
    m_shown = shown;
    applyShift();
    emit shownOffsetChanged(m_shown);
}

void DragMoveBox::applyShift()
{
    m_selfMove = true;
    // On a visible widget move() delivers the move event before it returns. Without the flag,
    // moveEvent() would take the shifted place for the layout's and add the shift again.
    move(m_layoutPos + m_shown.toPoint());
    m_selfMove = false;
}

void DragMoveBox::moveEvent(QMoveEvent *e)
{
    QWidget::moveEvent(e);
    if (m_selfMove)
        return;
    // The parent's layout placed the box anew: keep the shift on top of that place.
    m_layoutPos = pos();
    // Queued so that the layout can finish first; the call reads the position and shift current
    // when it runs.
    if (!m_shown.isNull())
        QMetaObject::invokeMethod(
            this, [this] { applyShift(); }, Qt::QueuedConnection);
}

void DragMoveBox::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    e->accept();
    m_dragging = true;
    m_lastGlobal = e->globalPosition();
}

void DragMoveBox::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_dragging) {
        e->ignore();
        return;
    }
    e->accept();
    const QPointF g = e->globalPosition();
    dragBy(g - m_lastGlobal);
    // If the child ignores a move and Qt passes it on to the box, the second call adds a zero
    // step, because this point is already stored.
    m_lastGlobal = g;
}

void DragMoveBox::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    m_dragging = false;
}

bool DragMoveBox::eventFilter(QObject *watched, QEvent *e)
{
    if (watched != m_child)
        return false;
    // A child that takes the pointer itself (a video view) still drags the box.
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        mousePressEvent(static_cast<QMouseEvent *>(e));
        return false;
    case QEvent::MouseMove:
        // Checked here because mouseMoveEvent() would mark the child's own event as ignored when
        // no drag is running.
        if (m_dragging)
            mouseMoveEvent(static_cast<QMouseEvent *>(e));
        return false;
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        return false;
    default:
        return false;
    }
}
