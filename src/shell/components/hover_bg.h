// Row background that lights up under the mouse and while pressed (rows, menu entries, window
// buttons).
#pragma once

#include <QColor>
#include <QMargins>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class HoverBg : public QWidget {
    Q_OBJECT
public:
    // How long after a release the light stays on.
    static inline int releaseClearDelayMs = 100;
    // How far a held pointer may wander from the press point before the light goes out.
    static constexpr qreal kMoveClearDistance = 10;

    HoverBg(QWidget *child, std::function<void()> onTap, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    void setChild(QWidget *child);

    // Background at rest; none: the theme's canvas colour.
    void setColor(std::optional<QColor> color);
    // Background while hovered, pressed or selected; none: the theme's highlight colour.
    void setHighlightColor(std::optional<QColor> color);
    void setPadding(const QMargins &padding);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // Rounded corners of the background (0: a plain rectangle).
    void setRadius(qreal radius);

    void setOnTap(std::function<void()> cb) { m_onTap = std::move(cb); }
    void setOnHover(std::function<void()> cb) { m_onHover = std::move(cb); }
    void setOnUnHover(std::function<void()> cb) { m_onUnHover = std::move(cb); }
    void setOnLongPress(std::function<void()> cb) { m_onLongPress = std::move(cb); }

    bool isHovered() const { return m_hovered; }
    bool isLit() const { return m_hovered || m_selected; }
    QColor currentBackground() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    void setHovered(bool hovered);
    void hover();
    void unHover();

    QWidget *m_child = nullptr;
    std::function<void()> m_onTap, m_onHover, m_onUnHover, m_onLongPress;
    std::optional<QColor> m_color, m_highlight;
    qreal m_radius = 0;
    bool m_selected = false;
    bool m_hovered = false;
    // The gesture of the held primary button.
    std::optional<QPointF> m_pressPos; // global, moved on by each 10 px step
    QPointF m_downPos; // global, where the button went down
    bool m_tracking = false; // a primary press that may still become a tap
    bool m_dragging = false;
    bool m_longPressed = false;
    QTimer m_longPressTimer;
};
