// Press feedback around a tappable icon or button: the content dims, or its background changes,
// while the pointer holds it down; a press that drags away is no tap. Disabled
// (QWidget::setEnabled(false)) it ignores every gesture.
#pragma once

#include "shell/components/tap_face.h"

#include <QColor>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;

class QuilButtonWidget : public TapFace {
    Q_OBJECT
public:
    static constexpr qreal kPressedOpacity = 0.7;

    explicit QuilButtonWidget(
        QWidget *child = nullptr, std::function<void()> onTap = {}, QWidget *parent = nullptr);

    // setColor: the background at rest; used only together with a pressed colour. setRadius:
    // the corners of the backgrounds and of the hover light.
    // Background while pressed; none: the content dims instead.
    void setPressedColor(std::optional<QColor> color);
    // The hover light behind transparent content (on by default).
    void setHoverHighlight(bool on);

    QColor currentBackground() const override;
    // The opacity at which the content is drawn now.
    qreal contentOpacity() const;

protected:
    void changeEvent(QEvent *) override;
    void childChanged() override;

private:
    void updateDim();

    QGraphicsOpacityEffect *m_dim = nullptr;
    std::optional<QColor> m_pressedColor;
    bool m_hoverHighlight = true;
};
