// The client's standard menu: the design sizes of every popup menu, and the rules between the
// rows of five entries of a horizontal menu.
#pragma once

#include "shell/components/quil_menu.h"

class QuilMenuWidget;

struct ContextMenu {
    static constexpr int kEntriesPerRow = 5;
    static constexpr QRgb kRowRuleColor = 0xFFF5F5F5;

    QuilMenuEntries entries;
    QPointF anchorOffset;
    std::optional<QSizeF> anchorSize; // none: (0, 36 r), a point such as a text selection
    QuilMenuType menuType = QuilMenuType::horizontal;
    QuilMenuPosition position = QuilMenuPosition::top;
    std::optional<QMarginsF> margin; // none: 20 r on every side
    std::optional<qreal> fontSize; // none: 26 r

    // Horizontal menus: the entries with a rule after every fifth one, none after the last.
    static QuilMenuEntries withRowRules(const QuilMenuEntries &entries);
    QuilMenu menu() const;
    QuilMenuWidget *build(QWidget *parent = nullptr) const;
};
