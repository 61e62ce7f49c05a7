#include "shell/components/tap_area.h"

#include <QMouseEvent>

TapArea::TapArea(std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , m_onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
}

void TapArea::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void TapArea::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void TapArea::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    m_pressed = e->button() == Qt::LeftButton;
    update();
}

void TapArea::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    const bool tap = m_pressed && rect().contains(e->position().toPoint());
    m_pressed = false;
    update();
    if (!tap || !m_onTap)
        return;
    // The callback may delete this control: it runs from a copy and nothing is touched after.
    const auto onTap = m_onTap;
    onTap();
}
