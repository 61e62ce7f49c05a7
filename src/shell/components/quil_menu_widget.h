// The bubble view of one menu, and the one menu overlay of the process: at most one menu is open,
// and opening another closes it.
#pragma once

#include "shell/components/quil_menu.h"
#include "shell/components/quil_menu_position_info.h"

#include <QPainterPath>
#include <QWidget>

class QuilMenuWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kCornerRadius = 5;

    explicit QuilMenuWidget(QuilMenu menu, QWidget *parent = nullptr);

    const QuilMenu &menu() const { return m_menu; }
    // The bubble body (the entries inside the menu's padding).
    QWidget *content() const { return m_content; }
    // The body's padded box around the vertical or horizontal entries.
    static QWidget *menuBuilder(const QuilMenu &menu, QWidget *parent);
    // Horizontal menus: entries of the given sizes wrapped into rows no wider than `maxWidth`,
    // each row's entries centred across its height; `total` gets the box's size.
    static QList<QRectF> horizontalFlow(const QList<QSizeF> &sizes, qreal maxWidth, QSizeF *total);

    // The last placement, and the body's rectangle in this view's coordinates.
    const QuilMenuPositionInfo &placement() const { return m_placement; }
    QRectF bodyRect() const { return m_body; }
    // The body's rounded rectangle joined with the arrow.
    QPainterPath outline() const;
    static QPainterPath outlineFor(
        const QSizeF &body, QuilMenuPosition position, QPointF arrowShift);

    // The border stroke; a width of 0 or a transparent colour draws none.
    void setBorder(const QColor &color, qreal width);
    bool hasBorder() const;

    // Safe-area padding of the window (none on the desktop).
    void setSafeArea(const QMarginsF &safeArea);

    void relayout();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *) override;

private:
    QuilMenu m_menu;
    QWidget *m_content = nullptr;
    QuilMenuPositionInfo m_placement;
    QRectF m_body;
    QMarginsF m_safeArea;
    QColor m_borderColor = QColor::fromRgba(kDefaultMenuBorderColor);
    qreal m_borderWidth = 1;
};

// Shows `view` (a menu view) as the open menu over `root` (none: the active window), closing the
// menu open before. With `barrier` a press outside the bubble only closes the menu; without, the
// press also reaches what lies below.
void showQuilMenuWidget(QWidget *view, bool barrier = true, QWidget *root = nullptr);
// Closes the open menu, if any.
void hideQuilMenu();
bool isQuilMenuOpen();
// The open menu's view, if any.
QWidget *openQuilMenuView();
// The bubble body's rectangle in overlay coordinates as last laid out (kept after closing).
QRectF quilMenuRect();
