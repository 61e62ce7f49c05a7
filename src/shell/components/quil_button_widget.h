// Press feedback around a tappable icon or button: the content dims, or its background changes,
// while the pointer holds it down; a press that drags away is no tap. Disabled
// (QWidget::setEnabled(false)) it ignores every gesture.
#pragma once

#include "shell/components/tap_area.h"

#include <QColor>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;

class QuilButtonWidget : public TapArea {
    Q_OBJECT
public:
    static constexpr qreal kPressedOpacity = 0.7;

    explicit QuilButtonWidget(
        QWidget *child = nullptr, std::function<void()> onTap = {}, QWidget *parent = nullptr);

    // Background at rest; used only together with a pressed colour.
    void setColor(std::optional<QColor> color);
    // Background while pressed; none: the content dims instead.
    void setPressedColor(std::optional<QColor> color);
    // Corner radius of the backgrounds and of the hover light.
    void setRadius(qreal radius);
    // The hover light behind transparent content (on by default).
    void setHoverHighlight(bool on);

    // The background drawn now (invalid or transparent: none).
    QColor currentBackground() const;
    // The opacity at which the content is drawn now.
    qreal contentOpacity() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;
    void childChanged() override;

private:
    void updateDim();

    QGraphicsOpacityEffect *m_dim = nullptr;
    std::optional<QColor> m_color, m_pressedColor;
    qreal m_radius = 0;
    bool m_hoverHighlight = true;
};
