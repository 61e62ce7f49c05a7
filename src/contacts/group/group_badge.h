// A small coloured box with white one-line text: the role and mute marks of group rows.
#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

class GroupBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kGreen = 0xFF4CAF50;
    static constexpr QRgb kBlueAccent = 0xFF448AFF;
    static constexpr QRgb kRed = 0xFFF44336;

    // `vertical`: padding above and below, in design units.
    GroupBadge(const QString &text, QColor color, qreal vertical = 0, QWidget *parent = nullptr);

    // The size of a badge of `text`, and its paint into `box`: the painted rows draw them too.
    static QSize sizeOf(const QString &text, qreal vertical = 0);
    static void paint(QPainter &p, const QRect &box, const QString &text, const QColor &color);

    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
    QColor m_color;
    qreal m_vertical;
};
