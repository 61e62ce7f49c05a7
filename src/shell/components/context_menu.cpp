/*
 * Turns a ContextMenu's settings into a complete QuilMenu, filling each value the caller left
 * unset with a design size scaled by r(). build() goes through menu(), which passes the entries of
 * a horizontal menu through withRowRules(). The stored entries stay unchanged, so repeated calls
 * do not pile up rules.
 */
#include "shell/components/context_menu.h"

#include "foundation/units.h"
#include "shell/components/quil_menu_widget.h"

QuilMenuEntries ContextMenu::withRowRules(const QuilMenuEntries &entries)
{
    QuilMenuEntries out;
    for (int i = 0; i < entries.size(); ++i) {
        out.append(entries[i]);
        const int counted = i + 1;
        // With 10 entries a rule follows the 5th but not the 10th; with 11, the 5th and the 10th.
        if (counted % kEntriesPerRow == 0 && counted < entries.size())
            out.append(QuilMenuSeparator::make(QColor::fromRgba(kRowRuleColor), r(625), 1));
    }
    return out;
}

QuilMenu ContextMenu::menu() const
{
    QuilMenu m;
    m.children = menuType == QuilMenuType::horizontal ? withRowRules(entries) : entries;
    m.position = position;
    m.anchorSize = anchorSize.value_or(QSizeF(0, r(36)));
    m.anchorOffset = anchorOffset;
    const qreal g = r(20);
    m.margin = margin.value_or(QMarginsF(g, g, g, g));
    m.fontSize = fontSize.value_or(r(26));
    m.iconSize = r(42);
    m.textColor = QColor::fromRgba(0xFF222222);
    m.hoverTextColor = QColor::fromRgba(0xFF222222);
    const qreal pad = r(10);
    m.padding = QMarginsF(pad, pad, pad, pad);
    // In design units 5 items of 125 make 625, so this width, the item width, kEntriesPerRow and
    // the rule's length change together.
    m.maxWidth = r(625);
    m.itemWidth = r(125);
    m.menuType = menuType;
    return m;
}

QuilMenuWidget *ContextMenu::build(QWidget *parent) const
{
    return new QuilMenuWidget(menu(), parent);
}
