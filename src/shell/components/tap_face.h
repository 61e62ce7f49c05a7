// A tap area with a painted background: a rest colour and a corner radius that its subclass reads
// when it says which colour shows now (rows light up, buttons change colour when held).
#pragma once

#include "shell/components/tap_area.h"

#include <QColor>
#include <optional>

class TapFace : public TapArea {
    Q_OBJECT
public:
    explicit TapFace(std::function<void()> onTap = {}, QWidget *parent = nullptr);

    // Background at rest; what none means is the subclass's.
    void setColor(std::optional<QColor> color);
    // Rounded corners of the background (0: a plain rectangle).
    void setRadius(qreal radius);

    // The background drawn now (invalid or transparent: none).
    virtual QColor currentBackground() const = 0;

protected:
    std::optional<QColor> restColor() const { return m_color; }
    void paintEvent(QPaintEvent *) override;

private:
    std::optional<QColor> m_color;
    qreal m_radius = 0;
};
