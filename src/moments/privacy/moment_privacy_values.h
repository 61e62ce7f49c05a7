// The six moment privacy settings as the user info carries them and as they are saved.
#pragma once

#include "foundation/request.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

struct MomentPrivacyValues {
    QString whoCanSee = QStringLiteral("friends");
    QString friendViewRange = QStringLiteral("all");
    bool allowStrangers = false;
    qint64 strangerLimit = 10;
    QStringList allowUserIds;
    QStringList denyUserIds;

    // Reads `moment_privacy` of a user map; without one nothing changes. Unknown texts stay.
    void readFromUser(const QVariantMap &user);
    // The save's form, in its order; both lists always go.
    Form form(qint64 savedLimit) const;

    // A list gives the text of each entry, empty texts dropped; anything else nothing.
    static QStringList stringList(const QVariant &value);
    // The typed count trimmed and parsed; 10 when it is no integer; kept within 1..50.
    static qint64 savedStrangerLimit(const QString &typed);
    static QString whoLabel(const QString &who);
    static QString rangeLabel(const QString &range);
};
