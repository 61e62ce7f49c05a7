// The hairline between the rows of a card, inset at both ends.
#pragma once

#include <QWidget>

class CardDivider : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kInset = 30; // r

    explicit CardDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};
