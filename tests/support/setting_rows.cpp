/*
 * Brings the page's widgets and the service's JSON into the same shape, one list of names per
 * group, so a test can compare the two directly.
 */
#include "support/setting_rows.h"

#include "account/settings/setting_page.h"

#include <QLayout>

#include <algorithm>

QList<QStringList> SettingRows::of(SettingPage &page)
{
    // findChildren follows the object tree, not the layout, so widgets are sorted by index in
    // their parent's layout. The order is meaningful only among widgets that share one parent
    // layout.
    const auto place = [](QWidget *w) { return w->parentWidget()->layout()->indexOf(w); };
    const auto byPlace = [&](QWidget *a, QWidget *b) { return place(a) < place(b); };
    auto groups = page.findChildren<QWidget *>(QStringLiteral("settingGroup"));
    std::sort(groups.begin(), groups.end(), byPlace);
    QList<QStringList> out;
    for (QWidget *group : groups) {
        QList<QWidget *> rows;
        for (QWidget *w : group->findChildren<QWidget *>())
            if (w->objectName().startsWith(QLatin1String("setting:")))
                rows << w;
        std::sort(rows.begin(), rows.end(), byPlace);
        QStringList names;
        // Drops the prefix: "setting:language" gives "language".
        for (QWidget *row : rows)
            names << row->objectName().mid(int(qstrlen("setting:")));
        out << names;
    }
    return out;
}

QList<QStringList> SettingRows::of(const ServiceJson &info)
{
    QList<QStringList> out;
    if (!info.contains("settings"))
        return out;
    for (const auto &group : info["settings"]) {
        QStringList names;
        if (group.contains("options"))
            for (const auto &[name, option] : group["options"].items())
                names << QString::fromStdString(name);
        // A group without options still adds an empty list, which keeps the group positions
        // aligned.
        out << names;
    }
    return out;
}
