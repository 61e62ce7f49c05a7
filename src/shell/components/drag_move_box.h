// Lets the user drag its child around inside the parent's area (the small video of a call). The
// box stays where the parent's layout puts it and is drawn shifted by the dragged offset.
#pragma once

#include <QPointF>
#include <QWidget>

class DragMoveBox : public QWidget {
    Q_OBJECT
public:
    explicit DragMoveBox(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    // The sum of every drag movement so far, unclamped.
    QPointF accumulatedOffset() const { return m_accumulated; }
    // The shift the box is drawn with, kept inside the parent.
    QPointF shownOffset() const { return m_shown; }
    // The box's place in its parent without the shift.
    QPoint layoutPosition() const { return m_layoutPos; }

    // One drag update by `delta` logical pixels.
    void dragBy(QPointF delta);

    // The shown offset for an accumulated offset, or none while sizes are unknown.
    static QPointF clamp(QPointF accumulated, QSizeF parentSize, QSizeF boxSize, QPointF boxPlace);

signals:
    void shownOffsetChanged(QPointF offset);

protected:
    void moveEvent(QMoveEvent *) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    void applyShift();
    bool laidOut() const;

    QWidget *m_child;
    QPointF m_accumulated;
    QPointF m_shown;
    QPoint m_layoutPos;
    bool m_selfMove = false;
    bool m_dragging = false;
    QPointF m_lastGlobal;
};
