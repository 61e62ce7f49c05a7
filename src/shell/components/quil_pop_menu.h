// The control from which a popup menu opens: it opens the menu on its gesture, asks its owner for
// the entries each time, and anchors the bubble at itself.
#pragma once

#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_menu.h"
#include "shell/components/tap_area.h"

#include <QPointer>
#include <qcorotask.h>

class QMenu;

class QuilPopMenu : public TapArea {
    Q_OBJECT
public:
    using EntriesBuilder = std::function<QCoro::Task<QuilMenuEntries>()>;

    struct Options {
        bool barrier = true;
        PopupMenuController *controller = nullptr; // none: the view makes its own
        std::optional<QuilMenuPosition> position; // none: top
        std::optional<QuilMenuType> menuType; // none: horizontal
        std::optional<QMarginsF> margin; // none: 20 r on every side
        std::optional<qreal> fontSize; // none: 26 r
    };

    QuilPopMenu(EntriesBuilder builder, QWidget *child, PressType pressType, const Options &options,
        QWidget *parent = nullptr);
    QuilPopMenu(
        EntriesBuilder builder, QWidget *child, PressType pressType, QWidget *parent = nullptr);
    ~QuilPopMenu() override;

    PopupMenuController *controller() const { return m_controller; }
    PressType pressType() const { return m_pressType; }
    // The anchor is known once the control has been drawn.
    bool hasAnchor() const { return m_anchorReady; }

    // The native menu of the long-press type: items, submenus for items with entries, separators.
    static void makeDesktopMenu(const QuilMenuEntries &entries, QMenu *menu);
    // The native menu last opened by a long-press pop menu (tests look at it).
    static QMenu *lastDesktopMenu();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void contextMenuEvent(QContextMenuEvent *) override;

private:
    void updateView();
    QCoro::Task<> showMenu();
    QCoro::Task<> showDesktopMenu(QPoint globalPos);

    EntriesBuilder m_builder;
    PressType m_pressType;
    Options m_options;
    QPointer<PopupMenuController> m_controller;
    bool m_ownController = false;
    bool m_anchorReady = false;
};
