// Where the images of a moment go: one picture 4:3, two equal squares, three or more squares
// of 180 wrapped into rows. Sizes in logical pixels.
#pragma once

#include <QList>
#include <QRectF>

namespace MomentImageGrid {

inline constexpr qreal kGap = 8; // design units, between cells and rows
inline constexpr qreal kManySide = 180;

// `area`: the width the clamps are computed from, in design units; `wrap`: the width in
// logical pixels that rows of three or more wrap at. Cells start at (0, 0).
QList<QRectF> cells(int count, qreal area, qreal wrap);

} // namespace MomentImageGrid
