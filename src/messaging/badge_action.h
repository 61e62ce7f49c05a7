// Sets the badge counts of the home tabs.
#pragma once

#include <QString>

class BadgeAction {
public:
    // Stores `count` under `key` on the tab named `tabName`; republishes the tab list on a change.
    static void put(int count, const QString &key, const QString &tabName);
};
