/*
 * Picks the picture cells of a moment by count and returns them as rectangles from (0, 0), empty
 * for zero or less.
 */
#include "moments/card/moment_image_grid.h"

#include "foundation/units.h"

#include <QtGlobal>

namespace MomentImageGrid {

QList<QRectF> cells(int count, qreal area, qreal wrap)
{
    QList<QRectF> out;
    if (count <= 0)
        return out;
    if (count == 1) {
        const qreal w = qBound<qreal>(200, area, 420);
        out.append(QRectF(0, 0, r(w), r(w * 0.75)));
        return out;
    }
    if (count == 2) {
        const qreal side = qBound<qreal>(120, (area - kGap) / 2, 280);
        out.append(QRectF(0, 0, r(side), r(side)));
        out.append(QRectF(r(side + kGap), 0, r(side), r(side)));
        return out;
    }
    const qreal side = r(kManySide);
    const qreal gap = r(kGap);
    // A row of n cells has n - 1 gaps, hence the added gap: at one pixel per unit, wrap 556 gives
    // 564 / 188 = 3. The minimum of 1 also prevents dividing by zero.
    const int perRow = qMax(1, int((wrap + gap) / (side + gap)));
    for (int i = 0; i < count; ++i)
        out.append(QRectF((i % perRow) * (side + gap), (i / perRow) * (side + gap), side, side));
    return out;
}

} // namespace MomentImageGrid
