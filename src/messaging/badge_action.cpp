/*
 * Works on a copy of the tab list and sets it back only when the first tab of that name lacks the
 * key or holds another count.
 */
#include "messaging/badge_action.h"

#include "foundation/app_router.h"

void BadgeAction::put(int count, const QString &key, const QString &tabName)
{
    auto tabs = AppRouter::tabList().value();
    for (auto &tab : tabs) {
        if (tab.name != tabName)
            continue;
        const auto it = tab.badges.constFind(key);
        if (it != tab.badges.cend() && it.value() == count)
            return;
        tab.badges.insert(key, count);
        AppRouter::tabList().set(tabs);
        return;
    }
}
