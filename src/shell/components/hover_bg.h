// Row background that lights up under the mouse and while pressed (rows, menu entries, window
// buttons). A press that drags or is held long is no tap.
#pragma once

#include "shell/components/tap_face.h"

#include <QColor>
#include <QMargins>
#include <QPointF>
#include <functional>
#include <optional>

class HoverBg : public TapFace {
    Q_OBJECT
public:
    // How long after a release the light stays on.
    static inline int releaseClearDelayMs = 100;
    // How far a held pointer may wander from the press point before the light goes out.
    static constexpr qreal kMoveClearDistance = 10;

    HoverBg(QWidget *child, std::function<void()> onTap, QWidget *parent = nullptr);

    // setColor: the background at rest; none: the theme's canvas colour.
    // Background while hovered, pressed or selected; none: the theme's highlight colour.
    void setHighlightColor(std::optional<QColor> color);
    void setPadding(const QMargins &padding);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    void setOnHover(std::function<void()> cb) { m_onHover = std::move(cb); }
    void setOnUnHover(std::function<void()> cb) { m_onUnHover = std::move(cb); }
    using TapArea::setOnLongPress;

    // isHovered() is the pointer's light: on when the pointer enters or presses, out when it
    // leaves, wanders off while held, or lets go (a selected row, lit anyway, mostly keeps it).
    bool isLit() const { return isHovered() || m_selected; }
    QColor currentBackground() const override;

protected:
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    void hover();
    void unHover();

    std::function<void()> m_onHover, m_onUnHover;
    std::optional<QColor> m_highlight;
    bool m_selected = false;
    // Where the held pointer's wander is measured from (global), moved on by each 10 px step.
    std::optional<QPointF> m_pressPos;
};
