/*
 * Puts the bubble body on the asked side of the anchor, centres it along the anchor, pushes it
 * back from the inset window edges, and flips it to the opposite side when the asked one lacks
 * room. compute() fills the inputs and runs cal(), which must happen before the outputs are read.
 */
#include "shell/components/quil_menu_position_info.h"

void QuilMenuPositionInfo::cal()
{
    const qreal ax = anchorOffset.x(), ay = anchorOffset.y();
    const qreal aw = anchorSize.width(), ah = anchorSize.height();
    const qreal mw = menuSize.width(), mh = menuSize.height();
    const qreal W = screenSize.width(), H = screenSize.height();
    const QMarginsF s
        = safeArea + QMarginsF(kScreenInset, kScreenInset, kScreenInset, kScreenInset);
    const QMarginsF &g = margin;

    finalPosition = position;
    arrowShift = QPointF(0, 0);
    qreal x = 0, y = 0;

    if (position == QuilMenuPosition::top || position == QuilMenuPosition::bottom) {
        y = position == QuilMenuPosition::top ? ay - mh - g.top() - kArrowHeight
                                              : ay + ah + g.bottom() + kArrowHeight;
        const qreal x0 = ax + aw / 2 - mw / 2;
        if (x0 < s.left()) {
            x = s.left();
            // Keeps the arrow on the anchor's centre after the body has moved. With an anchor 40
            // wide at x 0, a body 200 wide and no safe area, x0 is -80, x becomes 10 and the shift
            // -90. The arrow then sits at 100 - 90 = 10 in the body, which is window x 20, the
            // anchor's centre.
            arrowShift = QPointF(x0 - s.left(), 0);
        } else if (x0 + mw > W - s.right()) {
            x = W - s.right() - mw;
            arrowShift = QPointF(x0 + mw - (W - s.right()), 0);
        } else {
            x = x0;
        }
        // A flip changes the margin along with the side: above the anchor the top margin counts,
        // below it the bottom one. The new side is not tested in turn.
        if (position == QuilMenuPosition::top && y < s.top()) {
            finalPosition = QuilMenuPosition::bottom;
            y = ay + ah + g.bottom() + kArrowHeight;
        } else if (position == QuilMenuPosition::bottom && y + mh > H - s.bottom()) {
            finalPosition = QuilMenuPosition::top;
            y = ay - mh - g.top() - kArrowHeight;
        }
    } else {
        x = position == QuilMenuPosition::left ? ax - g.left() - mw : ax + aw + g.right();
        const qreal y0 = ay + ah / 2 - mh / 2;
        if (y0 < s.top()) {
            y = s.top();
            arrowShift = QPointF(0, y0 - s.top());
        } else if (y0 + mh > H - s.bottom()) {
            y = H - s.bottom() - mh;
            arrowShift = QPointF(0, y0 + mh - (H - s.bottom()));
        } else {
            y = y0;
        }
        if (position == QuilMenuPosition::left && x < s.left()) {
            finalPosition = QuilMenuPosition::right;
            x = ax + aw + g.right();
        } else if (position == QuilMenuPosition::right && x + mw > W - s.right()) {
            finalPosition = QuilMenuPosition::left;
            x = ax - g.left() - mw - g.right();
        }
    }
    menuOffset = QPointF(x, y);
}

QuilMenuPositionInfo QuilMenuPositionInfo::compute(QuilMenuPosition position, QPointF anchorOffset,
    QSizeF anchorSize, QSizeF screenSize, QSizeF menuSize, QMarginsF margin, QMarginsF safeArea)
{
    QuilMenuPositionInfo info;
    info.position = position;
    info.anchorOffset = anchorOffset;
    info.anchorSize = anchorSize;
    info.screenSize = screenSize;
    info.menuSize = menuSize;
    info.margin = margin;
    info.safeArea = safeArea;
    info.cal();
    return info;
}
