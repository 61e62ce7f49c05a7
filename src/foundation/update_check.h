// The settings page's check for a newer client, and the dialog that offers it.
#pragma once

#include <QVariant>

#include <qcorotask.h>

class UpdateCheck {
public:
    static QCoro::Task<> run();
    // Shows the update dialog for the answer's "data" when it is a map; nothing otherwise.
    static void show(const QVariant &data);
};
