/*
 * Fills the widget with a rounded rectangle and, when clipping, masks it to the same rectangle and
 * radius.
 */
#include "foundation/rounded_box.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

RoundedBox::RoundedBox(QColor color, qreal radius, bool clip, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_radius(radius)
    , m_clip(clip)
{
}

void RoundedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawRoundedRect(rect(), m_radius, m_radius);
}

void RoundedBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_clip)
        return;
    // The mask has a fixed size, so each resize rebuilds it; an old one would cut at the former
    // corners.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}
