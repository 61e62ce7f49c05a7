/*
 * Paints three dots whose sizes follow one looping animation from 0 to 1, each dot lagging the one
 * before it. The animation starts on show and stops on hide; each new value asks for a repaint,
 * which works out all sizes from that value.
 */
#include "shell/components/dot_spinner.h"

#include <QPainter>
#include <QtMath>

DotSpinner::DotSpinner(QColor color, qreal size, int cycleMs, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_size(size)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(qCeil(size * 2), qCeil(size));
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    m_anim.setDuration(cycleMs);
    m_anim.setLoopCount(-1);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void DotSpinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void DotSpinner::showEvent(QShowEvent *)
{
    m_anim.start();
}

void DotSpinner::hideEvent(QHideEvent *)
{
    m_anim.stop();
}

void DotSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    const qreal t = m_anim.currentValue().toReal();
    const qreal cell = width() / 3.0;
    const qreal dot = m_size * 0.5;
    for (int i = 0; i < 3; ++i) {
        // At t = 0.1 the second dot gets 0.1 - 0.16 = -0.06; taking off its floor, -1, wraps it to
        // 0.94.
        qreal phase = t - i * 0.16;
        phase -= qFloor(phase);
        // The dot peaks at phase 0.4 with a diameter of half m_size, and from 0.8 on it rests at
        // size zero.
        const qreal scale = phase < 0.8 ? qSin(phase / 0.8 * M_PI) : 0.0;
        const qreal d = dot * scale;
        const QPointF c(cell * (i + 0.5), height() / 2.0);
        p.drawEllipse(c, d / 2, d / 2);
    }
}
