// A widget whose face is one paint function, antialiased: the cards and boxes drawn behind
// other widgets.
#pragma once

#include <QWidget>
#include <functional>

class QPainter;

class PaintedBox : public QWidget {
public:
    // `box`: the widget's rectangle.
    using Paint = std::function<void(QPainter &p, const QRectF &box)>;

    explicit PaintedBox(Paint paint, QWidget *parent = nullptr);
    // A small face of a fixed size that lets the pointer through to what is under it (an arrow
    // or an icon inside a button).
    static PaintedBox *glyph(QSize size, Paint paint, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Paint m_paint;
};
