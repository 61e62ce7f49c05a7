// Counts the pixels of a picture in a vivid colour, such as those of a colour emoji; grey and
// black text has none.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

namespace TestUtil {

inline int vividPixels(const QImage &image, const QRect &area)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.hsvSaturation() > 128 && c.value() > 128)
                ++n;
        }
    return n;
}

} // namespace TestUtil
