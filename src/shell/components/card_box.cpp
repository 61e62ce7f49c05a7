/*
 * Wraps one child in a painted rounded card, using two sets of margins: the widget's own lie
 * outside the card, the layout's lie inside it.
 */
#include "shell/components/card_box.h"

#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/units.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

CardBox::CardBox(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
{
    const int side = ri(Global::pagePadding);
    const int vMargin = ri(kVerticalMargin);
    const int vPad = ri(kVerticalPadding);
    setContentsMargins(side, vMargin, side, vMargin);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, vPad, 0, vPad);
    layout->setSpacing(0);
    if (m_child)
        layout->addWidget(m_child);
    // Maximum stops a layout from stretching the card above the height its child asks for.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QRect CardBox::cardRect() const
{
    // The widget's margins define the card, so changing them moves the painted shape and the child
    // together.
    return contentsRect();
}

void CardBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(cardRect()), r(kRadius), r(kRadius));
    p.fillPath(path, AppTheme::current().background);
}
