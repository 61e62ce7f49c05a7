#include "shell/components/painted_box.h"

#include <QPainter>

PaintedBox::PaintedBox(Paint paint, QWidget *parent)
    : QWidget(parent)
    , m_paint(std::move(paint))
{
}

void PaintedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_paint(p, QRectF(rect()));
}
