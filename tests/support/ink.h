// Reading the ink of a grabbed picture: how far text stands out from its ground, and how tall it
// is. Areas are in logical pixels; the picture may have any device pixel ratio.
#pragma once

#include "chat/message_list/row_layout.h"
#include "foundation/app_theme.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QRect>

#include <cmath>

namespace TestUtil {

inline QRect devicePixels(const QImage &image, const QRect &logical)
{
    const qreal r = image.devicePixelRatio();
    return QRect(qFloor(logical.left() * r), qFloor(logical.top() * r), qCeil(logical.width() * r),
        qCeil(logical.height() * r))
        .intersected(image.rect());
}

inline qreal luminance(const QColor &c)
{
    const auto lin
        = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

// The contrast ratio of two colours, 1 to 21.
inline qreal contrast(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The strongest contrast of any pixel of the area against the ground: that of the text's core.
inline qreal inkContrast(const QImage &image, const QRect &area, const QColor &ground)
{
    qreal best = 1;
    const QRect r = devicePixels(image, area);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = qMax(best, contrast(image.pixelColor(x, y), ground));
    return best;
}

// The height in logical pixels from the first to the last line of the area that holds ink, a
// pixel whose lightness is far from the area's top left.
inline qreal inkHeight(const QImage &image, const QRect &area)
{
    const QRect r = devicePixels(image, area);
    if (r.isEmpty())
        return 0;
    const int ground = image.pixelColor(r.left(), r.top()).lightness();
    int top = -1, bottom = -1;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qAbs(image.pixelColor(x, y).lightness() - ground) > 40) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : (bottom - top + 1) / image.devicePixelRatio();
}

// Where a file card's size line stands in a message row at `rowTopLeft`: below the name's line,
// right of the icon.
inline QRect fileCardSizeLine(const RowLayout &l, const QPoint &rowTopLeft)
{
    const QRect content = l.content.translated(rowTopLeft);
    QFont nameFont;
    nameFont.setPixelSize(qRound(AppTheme::current().headlineSmall.size * 0.5));
    const int nameBottom = content.top() + 10 + QFontMetrics(nameFont).height();
    return QRect(QPoint(content.left() + 46, nameBottom + 1),
        QPoint(content.right() - 1, content.bottom() - 9));
}

} // namespace TestUtil
