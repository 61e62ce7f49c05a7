// The round on/off switch of settings rows. It never flips by itself: a tap reports the wanted
// value and the caller sets it.
#pragma once

#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class QuilSwitch : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 51;
    static constexpr int kHeight = 31;
    static inline int animationMs = 180;

    QuilSwitch(bool value, std::function<void(bool)> onChanged, QWidget *parent = nullptr);

    bool value() const { return m_value; }
    void setValue(bool value);
    // 0 off … 1 on, as drawn now.
    qreal position() const { return m_pos; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    bool m_value;
    qreal m_pos;
    bool m_pressed = false;
    bool m_hovered = false;
    std::function<void(bool)> m_onChanged;
    QVariantAnimation m_anim;
};
