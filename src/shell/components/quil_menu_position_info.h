// Where a menu bubble goes beside its anchor, and where its arrow points. A pure function of its
// inputs: it always starts from the menu's own position, so repeated runs agree.
#pragma once

#include "shell/components/quil_menu.h"

struct QuilMenuPositionInfo {
    // Room kept for the arrow of a menu above or below its anchor; also the inset added to the
    // safe area on every side.
    static constexpr qreal kArrowHeight = 10;
    static constexpr qreal kArrowHalfBase = 10;
    static constexpr qreal kScreenInset = 10;

    // Inputs.
    QuilMenuPosition position = QuilMenuPosition::top;
    QPointF anchorOffset;
    QSizeF anchorSize;
    QSizeF screenSize;
    QSizeF menuSize; // the bubble body, without the arrow
    QMarginsF margin;
    QMarginsF safeArea;

    // Outputs.
    QuilMenuPosition finalPosition = QuilMenuPosition::top;
    QPointF arrowShift;
    QPointF menuOffset;

    void cal();
    static QuilMenuPositionInfo compute(QuilMenuPosition position, QPointF anchorOffset,
        QSizeF anchorSize, QSizeF screenSize, QSizeF menuSize, QMarginsF margin,
        QMarginsF safeArea = {});
};
