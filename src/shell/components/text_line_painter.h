// The underline under the titles of the sign-in forms: one straight line along the bottom edge of
// the painted area, shifted by an offset.
#pragma once

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QSizeF>

class QPainter;

struct TextLinePainter {
    qreal lineWidth = 1;
    QColor color;
    QPointF offset;

    QLineF line(const QSizeF &size) const;
    void paint(QPainter &p, const QSizeF &size) const;
};
