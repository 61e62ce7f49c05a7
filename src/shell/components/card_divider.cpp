/*
 * Draws a thin inset line, with the widget and outside callers sharing the static paint().
 */
#include "shell/components/card_divider.h"

#include "foundation/app_theme.h"
#include "foundation/units.h"
#include "shell/components/asset_icon.h"

#include <QPainter>

CardDivider::CardDivider(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CardDivider::paint(QPainter &p, const QRectF &box)
{
    // One device pixel thick at every pixel ratio: a true hairline.
    const qreal h = 1.0 / AssetIcon::deviceScale(p);
    // At scale 2 the line is 0.5 high and starts 0.25 down in a box 1 high. An inset of 30 in a
    // width of 300 leaves 240.
    p.fillRect(QRectF(box.left() + r(kInset), box.top() + (box.height() - h) / 2,
                   box.width() - 2 * r(kInset), h),
        AppTheme::current().divider);
}

void CardDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()));
}
