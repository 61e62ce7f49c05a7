// The outline of a message bubble: a rounded rectangle with a triangular nip on the sender's
// side. Lengths are logical pixels.
#pragma once

#include <QPainterPath>
#include <QSizeF>

struct ChatBubbleClipper {
    bool own = false;
    qreal radius = 5;
    qreal offset = 10;
    qreal nip = 7;

    QPainterPath getClip(const QSizeF &size) const;
};
