// One home tab: its key, page, title, icons and badge counts.
#pragma once

#include <QMap>
#include <QString>
#include <QWidget>
#include <functional>

struct TabPageConfig {
    QString name; // "index", "contact" or "my"
    std::function<QWidget *()> page; // makes the tab's page for each new home shell
    QString title; // English source text, looked up when shown
    QString icon;
    QString activeIcon;
    QMap<QString, int> badges; // badge counts by key

    // Pages are makers, not values: tabs compare by what they show.
    bool operator==(const TabPageConfig &o) const
    {
        return name == o.name && title == o.title && icon == o.icon && activeIcon == o.activeIcon
            && badges == o.badges;
    }
};
