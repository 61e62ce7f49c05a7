#include "chat/bubbles/chat_bubble_clipper.h"

#include <QPolygonF>

QPainterPath ChatBubbleClipper::getClip(const QSizeF &size) const
{
    const qreal w = size.width();
    const qreal h = size.height();
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (own) {
        path.addRoundedRect(QRectF(0, 0, w - nip, h), radius, radius);
        path.addPolygon(QPolygonF({ QPointF(w - nip, offset), QPointF(w, offset + nip),
            QPointF(w - nip, offset + 2 * nip) }));
    } else {
        path.addRoundedRect(QRectF(nip, 0, w - nip, h), radius, radius);
        path.addPolygon(QPolygonF(
            { QPointF(nip, offset), QPointF(nip, offset + 2 * nip), QPointF(0, offset + nip) }));
    }
    // Winding fill makes the union of the two shapes; no simplification is needed to fill or
    // clip with it.
    return path;
}
