/*
 * Turns mouse events into a press state and runs a callback when the press ends as a tap. A left
 * press sets Held; depending on the rule, a drag, a long hold or another button ends that state
 * early, and a release that still finds it counts. Changes of state pass through setPress(), which
 * keeps the hold timer, the painting and the signal in step.
 */
#include "shell/components/tap_area.h"

#include "shell/page_frame.h"

#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTimerEvent>

TapArea::TapArea(std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , m_onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
}

void TapArea::setChild(QWidget *child)
{
    if (!layout())
        PageFrame::bareColumn(this);
    if (m_child == child)
        return;
    if (m_child) {
        layout()->removeWidget(m_child);
        // Deleted at once, so do not replace a child from within its own event handler.
        delete m_child;
    }
    m_child = child;
    if (m_child)
        layout()->addWidget(m_child);
    childChanged();
}

void TapArea::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    update();
}

void TapArea::cancelPress()
{
    setPress(Press::None);
}

void TapArea::setPress(Press press)
{
    const bool wasPressed = isPressed();
    m_press = press;
    if (m_press != Press::Held)
        m_holdTimer.stop();
    update();
    // Emitted last, so a slot sees the new state; going from Dragged to None emits nothing.
    if (isPressed() != wasPressed)
        emit pressedChanged(isPressed());
}

void TapArea::enterEvent(QEnterEvent *)
{
    setHovered(true);
}

void TapArea::leaveEvent(QEvent *)
{
    setHovered(false);
}

void TapArea::mousePressEvent(QMouseEvent *e)
{
    // Every button is taken, so a right click on a control does nothing to what lies behind it.
    e->accept();
    if (e->button() == Qt::LeftButton) {
        m_pressPoint = e->globalPosition();
        setPress(Press::Held);
        if (m_rule == TapRule::NoDragOrHold)
            m_holdTimer.start(QGuiApplication::styleHints()->mousePressAndHoldInterval(), this);
    } else if (m_rule == TapRule::ReleaseInside) {
        setPress(Press::None);
    }
}

void TapArea::mouseMoveEvent(QMouseEvent *e)
{
    if (m_rule == TapRule::ReleaseInside) {
        // The default handler ignores the event, which passes it to the parent.
        QWidget::mouseMoveEvent(e);
        return;
    }
    e->accept();
    if (m_press == Press::Held
        && (e->globalPosition() - m_pressPoint).manhattanLength()
            >= QApplication::startDragDistance())
        setPress(Press::Dragged);
}

void TapArea::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    // Read before setPress() below clears it.
    bool tap = isPressed();
    if (m_rule == TapRule::ReleaseInside)
        tap = tap && rect().contains(e->position().toPoint());
    else if (e->button() != Qt::LeftButton)
        return;
    setPress(Press::None);
    if (!tap || !m_onTap)
        return;
    // The callback may delete this control: it runs from a copy and nothing is touched after.
    const auto onTap = m_onTap;
    onTap();
}

void TapArea::timerEvent(QTimerEvent *e)
{
    if (e->timerId() != m_holdTimer.timerId()) {
        QWidget::timerEvent(e);
        return;
    }
    // Leaving Held stops the timer, so this runs once per press, and the later release is no tap.
    setPress(Press::LongPressed);
    if (!m_onLongPress)
        return;
    // Run from a copy, as the callback may destroy this control.
    const auto onLongPress = m_onLongPress;
    onLongPress();
}
