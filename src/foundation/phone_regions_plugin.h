// The telephone numbering regions behind the phone entry's country list. It is a plugin, so the
// numbering library and what it needs load only when the list is first shown, never at start-up.
#pragma once

#include <QList>
#include <QString>
#include <QtPlugin>

class PhoneRegionsSource {
public:
    struct Region {
        QString region; // two-letter region code, e.g. "CN"
        int callingCode = 0; // e.g. 86
    };
    virtual ~PhoneRegionsSource() = default;
    // Every supported region with its country calling code.
    virtual QList<Region> regions() const = 0;
};

#define PhoneRegionsSource_iid "org.corvalin.PhoneRegionsSource/1"
Q_DECLARE_INTERFACE(PhoneRegionsSource, PhoneRegionsSource_iid)
