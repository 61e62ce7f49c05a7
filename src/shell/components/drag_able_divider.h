// A thin horizontal strip that reports vertical drags, so the page around it can move a boundary
// (between the message list and the composer).
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

class DragAbleDivider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 8;

    DragAbleDivider(bool allowUp, bool allowDown, std::function<void(qreal)> onDrag,
        const QColor &lineColor = Qt::gray, qreal lineThickness = 0, QWidget *parent = nullptr);

    bool allowUp() const { return m_allowUp; }
    bool allowDown() const { return m_allowDown; }
    // The owner opens or closes a way as its boundary reaches a limit.
    void setAllowed(bool allowUp, bool allowDown);
    // One drag update of `dy` logical pixels (negative upward): reported unless that way is off.
    void dragUpdate(qreal dy);

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    bool m_allowUp;
    bool m_allowDown;
    std::function<void(qreal)> m_onDrag;
    QColor m_lineColor;
    qreal m_thickness;
    bool m_dragging = false;
    bool m_hovered = false;
    qreal m_lastY = 0;
};
