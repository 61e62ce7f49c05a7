// The hairline between the rows of a card, inset at both ends.
#pragma once

#include <QWidget>

class QPainter;

class CardDivider : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kInset = 30; // r

    explicit CardDivider(QWidget *parent = nullptr);

    // The hairline across `box` (one pixel high), for rows painted by a delegate.
    static void paint(QPainter &p, const QRectF &box);

protected:
    void paintEvent(QPaintEvent *) override;
};
