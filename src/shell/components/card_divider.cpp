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

void CardDivider::paintEvent(QPaintEvent *)
{
    // One device pixel thick at every pixel ratio: a true hairline.
    QPainter p(this);
    const qreal h = 1.0 / AssetIcon::deviceScale(p);
    p.fillRect(QRectF(r(kInset), (height() - h) / 2, width() - 2 * r(kInset), h),
        AppTheme::current().divider);
}
