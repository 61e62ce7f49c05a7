/*
 * Draws a circular icon button with an optional label and keeps its widget size in step with what
 * is drawn. Setters ignore unchanged values; the look and icon just repaint, while the diameter
 * and label visibility go through resize(), which fixes the new size first. The label is the text
 * of the base QPushButton, and paintEvent() draws everything itself without the base class's
 * painting.
 */
#include "calls/page/call_button.h"

#include "shell/components/asset_icon.h"

#include <QPainter>

namespace {
constexpr int kLabelGap = 6;
constexpr int kLabelHeight = 18;
} // namespace

CallButton::CallButton(int diameter, Look look, QWidget *parent)
    : QPushButton(parent)
    , m_look(look)
    , m_diameter(diameter)
{
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    // Needs the diameter and label flag already set, since both decide the fixed size.
    resize();
}

void CallButton::setIconAsset(const QString &assetPath)
{
    if (assetPath == m_asset)
        return;
    m_asset = assetPath;
    update();
}

void CallButton::setLook(Look look)
{
    if (look == m_look)
        return;
    m_look = look;
    update();
}

void CallButton::setLabelShown(bool shown)
{
    if (shown == m_labelShown)
        return;
    m_labelShown = shown;
    resize();
}

void CallButton::setDiameter(int diameter)
{
    if (diameter == m_diameter)
        return;
    m_diameter = diameter;
    resize();
}

void CallButton::resize()
{
    // Wide enough for the longest label ("Speaker off") under a small circle.
    const int w = m_labelShown ? std::max(m_diameter, 88) : m_diameter;
    // With a label, diameter 56 gives 88 by 80 (56 + 6 + 18); without one, 56 by 56.
    const int h = m_diameter + (m_labelShown ? kLabelGap + kLabelHeight : 0);
    setFixedSize(w, h);
    update();
}

void CallButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The circle is centred over the wider label area: at width 88 and diameter 56 it starts at x
    // = 16.
    const QRectF circle((width() - m_diameter) / 2.0, 0, m_diameter, m_diameter);
    // Held down, the whole button dims a little, as the other buttons of the client do.
    if (isDown())
        p.setOpacity(0.75);
    if (m_look != Look::bare) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_look == Look::on ? QColor(Qt::white) : QColor(0, 0, 0, 115));
        p.drawEllipse(circle);
    }
    // Leaves a margin around the icon: diameter 56 gives 14.56 a side and an icon about 27 wide. A
    // bare icon fills the circle's whole square.
    const qreal inset = m_look == Look::bare ? 0 : m_diameter * 0.26;
    AssetIcon::paint(p, circle.adjusted(inset, inset, -inset, -inset), m_asset);
    if (!m_labelShown || text().isEmpty())
        return;
    // Undoes the pressed dimming, so the label keeps full strength while the circle and icon fade.
    p.setOpacity(1);
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(Qt::white);
    const QRect label(0, m_diameter + kLabelGap, width(), kLabelHeight);
    p.drawText(label, Qt::AlignHCenter | Qt::AlignVCenter,
        p.fontMetrics().elidedText(text(), Qt::ElideRight, width()));
}
