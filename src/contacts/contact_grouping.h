// The friends by the initial of their names: the sections of the Contacts tab and its index.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

struct ContactEntry {
    QString pinyin; // the sort key: the name's short pinyin, or "#"
    QVariantMap data; // the contact item
};

struct ContactSection {
    QString initial; // "A" to "Z", or "#"
    QList<ContactEntry> list;
};

class ContactGrouping {
public:
    // "A" to "Z", then "#".
    static const QStringList &letters();

    // The non-empty sections in letter order, each sorted by its sort key (character codes;
    // equal keys keep the list's order).
    static QList<ContactSection> group(const QVariantList &contacts);
    // The names whose grouping would look pinyin up (a Chinese character not met before).
    static QStringList namesToLookUp(const QVariantList &contacts);
    // The initials of the sections, in order.
    static QStringList initials(const QList<ContactSection> &sections);
};
