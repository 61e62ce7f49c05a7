/*
 * Strokes a horizontal line near the bottom edge and restores the painter's state afterwards.
 */
#include "shell/components/text_line_painter.h"

#include <QPainter>
#include <QPen>

QLineF TextLinePainter::line(const QSizeF &size) const
{
    // Height 20, width 2 and no offset give y 18, the stroke's centre.
    const qreal y = size.height() - lineWidth + offset.y();
    return { QPointF(offset.x(), y), QPointF(size.width() + offset.x(), y) };
}

void TextLinePainter::paint(QPainter &p, const QSizeF &size) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, lineWidth);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawLine(line(size));
    p.restore();
}
