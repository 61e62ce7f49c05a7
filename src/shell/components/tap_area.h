// A painted control that lights up under the pointer and while held, and reports a tap: a primary
// press released as its rule allows. Subclasses paint from isHovered() and isPressed().
#pragma once

#include <QBasicTimer>
#include <QPointF>
#include <QWidget>
#include <functional>

class TapArea : public QWidget {
    Q_OBJECT
public:
    // What lets a held primary press end as a tap.
    enum class TapRule {
        // Released inside, with no other button pressed or released meanwhile; held moves go on
        // to the parent.
        ReleaseInside,
        // The pointer stays within the drag distance of where it went down; other buttons and
        // the release point do not matter.
        NoDrag,
        // As NoDrag, and let go within the press-and-hold interval: holding on is a long press.
        NoDragOrHold,
    };

    explicit TapArea(std::function<void()> onTap = {}, QWidget *parent = nullptr);

    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    // The content over the area's face, in the area's column; a new one replaces and deletes the
    // last.
    QWidget *child() const { return m_child; }
    void setChild(QWidget *child);
    bool isHovered() const { return m_hovered; }
    // A primary press is held that may still end as a tap.
    bool isPressed() const { return m_press == Press::Held; }

signals:
    void pressedChanged(bool pressed);

protected:
    // The content was replaced (none: taken away).
    virtual void childChanged() { }
    // What became of the primary press in progress.
    enum class Press { None, Held, Dragged, LongPressed };

    void setTapRule(TapRule rule) { m_rule = rule; }
    // Runs when a press is held past the press-and-hold interval (NoDragOrHold only).
    void setOnLongPress(std::function<void()> cb) { m_onLongPress = std::move(cb); }
    Press pressState() const { return m_press; }
    // Global position where the primary button went down.
    QPointF pressPoint() const { return m_pressPoint; }
    void setHovered(bool hovered);
    // The press in progress ends without a tap.
    void cancelPress();

    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void timerEvent(QTimerEvent *) override;

private:
    void setPress(Press press);

    QWidget *m_child = nullptr;
    std::function<void()> m_onTap, m_onLongPress;
    TapRule m_rule = TapRule::ReleaseInside;
    Press m_press = Press::None;
    QPointF m_pressPoint;
    QBasicTimer m_holdTimer;
    bool m_hovered = false;
};
