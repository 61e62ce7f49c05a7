// The rounded card that groups the rows of settings and profile pages.
#pragma once

#include <QWidget>

class CardBox : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 30; // r
    static constexpr qreal kVerticalPadding = 30; // r, inside the card
    static constexpr qreal kVerticalMargin = 10; // r, outside the card

    explicit CardBox(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    // The card itself, inside the outer margin.
    QRect cardRect() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QWidget *m_child;
};
