// Design units: on the desktop the design size is twice the window's logical size,
// so one unit is half a logical pixel at any window size.
#pragma once

#include <QtGlobal>

inline constexpr qreal kDesignUnit = 0.5;

// Lengths.
inline constexpr qreal r(qreal x) { return x * kDesignUnit; }
// Font sizes (pixel sizes in logical pixels).
inline constexpr qreal sp(qreal x) { return x * kDesignUnit; }
// Rounded forms for widget geometry.
inline constexpr int ri(qreal x) { return qRound(r(x)); }
inline constexpr int spi(qreal x) { return qMax(1, qRound(sp(x))); }
