/*
 * Fills the widget with the colour currentBackground() reports at paint time; the setters store a
 * value and schedule a repaint.
 */
#include "shell/components/tap_face.h"

#include <QPainter>
#include <QPainterPath>

TapFace::TapFace(std::function<void()> onTap, QWidget *parent)
    : TapArea(std::move(onTap), parent)
{
}

void TapFace::setColor(std::optional<QColor> color)
{
    m_color = color;
    update();
}

void TapFace::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void TapFace::paintEvent(QPaintEvent *)
{
    const QColor bg = currentBackground();
    // An invalid or fully transparent colour leaves the area unpainted, so what lies behind shows
    // through.
    if (!bg.isValid() || bg.alpha() == 0)
        return;
    QPainter p(this);
    if (m_radius <= 0) {
        p.fillRect(rect(), bg);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(path, bg);
}
