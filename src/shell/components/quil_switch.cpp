/*
 * Draws a switch whose knob position is a number from 0 to 1, separate from its logical value. A
 * tap only reports the opposite value; the caller answers with setValue(), which animates the
 * position, and each animation step repaints.
 */
#include "shell/components/quil_switch.h"

#include "foundation/app_theme.h"

#include <QPainter>
#include <QPainterPath>

QuilSwitch::QuilSwitch(bool value, std::function<void(bool)> onChanged, QWidget *parent)
    : TapArea({}, parent)
    , m_value(value)
    , m_pos(value ? 1 : 0)
    , m_onChanged(std::move(onChanged))
{
    setFixedSize(kWidth, kHeight);
    setOnTap([this] {
        if (m_onChanged)
            m_onChanged(!m_value);
    });
    m_anim.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_pos = v.toReal();
        update();
    });
}

void QuilSwitch::setValue(bool value)
{
    // Setting the same value again leaves a running animation alone.
    if (m_value == value)
        return;
    m_value = value;
    m_anim.stop();
    // An unseen switch, or a duration of zero or less, jumps straight to the end position.
    if (!isVisible() || animationMs <= 0) {
        m_pos = value ? 1 : 0;
        update();
        return;
    }
    m_anim.setDuration(animationMs);
    // Starts from the drawn position, so a reversal at 0.4 runs back from 0.4 without a jump.
    m_anim.setStartValue(m_pos);
    // Doubles like the start value, as QVariantAnimation interpolates between values of one type.
    m_anim.setEndValue(value ? 1.0 : 0.0);
    m_anim.start();
}

void QuilSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    const QColor off(0xE9, 0xE9, 0xEA);
    const QColor on = AppTheme::current().primary;
    auto mix = [](const QColor &a, const QColor &b, qreal t) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
            a.greenF() + (b.greenF() - a.greenF()) * t, a.blueF() + (b.blueF() - a.blueF()) * t);
    };
    QColor fill = mix(off, on, m_pos);
    if (isHovered() && !isPressed())
        fill = fill.darker(104);
    QPainterPath path;
    path.addRoundedRect(track, radius, radius);
    p.fillPath(path, fill);

    const qreal inset = 2;
    const qreal d = track.height() - 2 * inset;
    const qreal stretch = isPressed() ? 6 : 0; // the knob widens under a held press
    // The track is 50 by 30, so the knob is 26 and travels 20, from 2.5 to 22.5. A press widens it
    // to 32 and cuts the travel to 14, which keeps its right end at 48.5 when on.
    const qreal left = track.left() + inset + (track.width() - 2 * inset - d - stretch) * m_pos;
    const QRectF knob(left, track.top() + inset, d + stretch, d);
    // Three faint layers, largest first, overlap near the knob and fade outwards.
    for (int i = 3; i >= 1; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(knob.adjusted(-i * 0.5, -i * 0.3, i * 0.5, i * 0.8), d / 2, d / 2);
        p.fillPath(shadow, QColor(0, 0, 0, 10));
    }
    QPainterPath knobPath;
    knobPath.addRoundedRect(knob, d / 2, d / 2);
    p.fillPath(knobPath, Qt::white);
}
