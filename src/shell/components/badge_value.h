// The label of a count badge: the count in digits below 100, else "99+".
#pragma once

#include <QColor>
#include <QWidget>

class BadgeValue : public QWidget {
    Q_OBJECT
public:
    BadgeValue(int badgeCount, qreal minSize, qreal fontSize, const QColor &color,
        QWidget *parent = nullptr);

    static QString text(int count);

    int badgeCount() const { return m_count; }
    void setBadgeCount(int count);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_count;
    qreal m_minSize;
    qreal m_fontSize;
    QColor m_color;
};
