// Opens the scan page from the phone layout's scan button (the desktop builds no such button).
#pragma once

#include <QVariant>

#include <qcorotask.h>

class QrcodeAction {
public:
    static inline const QString scanPath
        = QStringLiteral("/pages/scan?mode=all&onlyFromCamera=false");
    // Completes with the value the scan page closes with.
    static QCoro::Task<QVariant> show();
};
