// The round on/off switch of settings rows. It never flips by itself: a tap reports the wanted
// value and the caller sets it.
#pragma once

#include "shell/components/tap_area.h"

#include <QVariantAnimation>
#include <functional>

class QuilSwitch : public TapArea {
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

private:
    bool m_value;
    qreal m_pos;
    std::function<void(bool)> m_onChanged;
    QVariantAnimation m_anim;
};
