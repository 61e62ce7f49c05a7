// A painted control that lights up under the pointer and while held, and reports a tap: a primary
// press released inside it. Subclasses paint from isHovered() and isPressed().
#pragma once

#include <QWidget>
#include <functional>

class TapArea : public QWidget {
public:
    explicit TapArea(std::function<void()> onTap = {}, QWidget *parent = nullptr);

    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    bool isHovered() const { return m_hovered; }
    bool isPressed() const { return m_pressed; }

protected:
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    std::function<void()> m_onTap;
    bool m_hovered = false;
    bool m_pressed = false;
};
