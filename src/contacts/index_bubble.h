// The letter bubble beside the index bar while it is dragged: a teardrop pointing at the bar
// with the letter in it.
#pragma once

#include <QColor>
#include <QWidget>

class IndexBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kArea = 40; // the painter's area, width and height
    static constexpr qreal kLetterSize = 24;

    explicit IndexBubble(QWidget *parent = nullptr);

    QString letter() const { return m_letter; }
    void setLetter(const QString &letter);
    // Places the widget so that the painter's area has its top-left at `areaTopLeft` (in the
    // parent's coordinates). The teardrop's tip is the area's bottom-left corner.
    void placeArea(const QPointF &areaTopLeft);
    // Where the painter's area lies inside the widget (the drop hangs out to its left and below).
    static QPointF areaOrigin();

    // Paints the bubble for an area of w by h whose top-left is the painter's origin.
    static void paint(QPainter &p, qreal w, qreal h, const QString &letter, const QColor &bubble,
        const QColor &letterColor, qreal letterSize);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_letter;
};
