/*
 * Draws a three-quarter arc whose start angle follows a phase that the timer advances.
 */
#include "foundation/arc_spinner.h"

#include "foundation/app_theme.h"

#include <QPainter>

ArcSpinner::ArcSpinner(const Style &style, QWidget *parent)
    : QWidget(parent)
    , m_style(style)
{
    m_timer.setInterval(m_style.stepMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The modulo wraps the phase: with step 30 and period 360, 330 goes back to 0.
        m_phase = (m_phase + m_style.step) % m_style.period;
        update();
    });
}

void ArcSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_style.color.value_or(AppTheme::current().primary), m_style.penWidth,
        Qt::SolidLine, Qt::RoundCap));
    QRectF ring;
    if (m_style.diameter) {
        const qreal s = *m_style.diameter;
        ring = QRectF((width() - s) / 2, (height() - s) / 2, s, s);
    } else {
        const qreal i = m_style.inset;
        ring = QRectF(rect()).adjusted(i, i, -i, -i);
    }
    // Qt counts sixteenths of a degree counter-clockwise, so the negated phase turns the arc
    // clockwise.
    p.drawArc(ring, -m_phase * 16, 270 * 16);
}
