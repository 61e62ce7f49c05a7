// Paints a measured moment card; the feed's delegate and the detail page both draw with it.
#pragma once

#include "moments/card/moment_card_layout.h"

#include <QDateTime>

class QPainter;

namespace MomentCardPainter {

// The whole card at `origin` (the row's top-left). `now` dates the time text, which says
// "days ago" only when `daysAgo`.
void paint(QPainter &p, const QPointF &origin, const MomentCardLayout &layout,
    const QVariantMap &moment, const QDateTime &now, bool withBackground = true,
    bool daysAgo = true);
// One picture cell: the network picture cropped to fill a rounded box, a grey box while it
// loads, and "Image load failed" when it cannot load (or when `url` is "").
void paintImageCell(QPainter &p, const QRectF &cell, const QString &url, qreal radius);
// The dark video box with its play mark.
void paintVideoBox(QPainter &p, const QRectF &box);
// The like line and the comment lines.
void paintFooter(QPainter &p, const MomentCardLayout &layout);
// The heart of the like line and the banner.
void paintHeart(QPainter &p, const QRectF &box, const QColor &color);

} // namespace MomentCardPainter
