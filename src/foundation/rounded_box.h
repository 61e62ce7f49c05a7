// A widget filled with one colour behind rounded corners; with `clip`, its children are cut at
// the corners too.
#pragma once

#include <QColor>
#include <QWidget>

class RoundedBox : public QWidget {
public:
    RoundedBox(QColor color, qreal radius, bool clip = false, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QColor m_color;
    qreal m_radius;
    bool m_clip;
};
