/*
 * Draws a count as centred text and sizes itself to fit, with sizeHint() and paintEvent() building
 * the same font so that the measured text is the drawn text.
 */
#include "shell/components/badge_value.h"

#include "shell/components/quil_font.h"

#include <QFontMetricsF>
#include <QPainter>

BadgeValue::BadgeValue(
    int badgeCount, qreal minSize, qreal fontSize, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_count(badgeCount)
    , m_minSize(minSize)
    , m_fontSize(fontSize)
    , m_color(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString BadgeValue::text(int count)
{
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

void BadgeValue::setBadgeCount(int count)
{
    m_count = count;
    // A longer label can change the size hint, so the layout is told as well as the painter.
    updateGeometry();
    update();
}

QSize BadgeValue::sizeHint() const
{
    const QFontMetricsF fm(QuilFont::make(m_fontSize, QFont::DemiBold));
    // With a minimum of 16, a text 20.3 wide and 14 high gives a hint of 21 by 16.
    const qreal w = qMax(m_minSize, fm.horizontalAdvance(text(m_count)));
    const qreal h = qMax(m_minSize, fm.height());
    return { qCeil(w), qCeil(h) };
}

void BadgeValue::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(QuilFont::make(m_fontSize, QFont::DemiBold));
    p.setPen(m_color);
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text(m_count));
}
