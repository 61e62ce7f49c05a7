/*
 * Runs a stored function on every paint event with a fresh antialiased painter, so a changed look
 * needs new captured state and an update().
 */
#include "shell/components/painted_box.h"

#include <QPainter>

// The function is called untested on each paint, so it must not be empty.
PaintedBox::PaintedBox(Paint paint, QWidget *parent)
    : QWidget(parent)
    , m_paint(std::move(paint))
{
}

PaintedBox *PaintedBox::glyph(QSize size, Paint paint, QWidget *parent)
{
    auto *box = new PaintedBox(std::move(paint), parent);
    box->setFixedSize(size);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    return box;
}

void PaintedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_paint(p, QRectF(rect()));
}
