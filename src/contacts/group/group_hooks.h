// What the group pages need of other subsystems; src/app fills these, and an unset one does
// nothing.
#pragma once

#include <QStringList>
#include <QVariantMap>
#include <functional>

#include <qcorotask.h>

struct GroupHooks {
    // Lets the user pick images (`count`, `crop` with `width` and `height`); the chosen paths,
    // none when cancelled.
    std::function<QCoro::Task<QStringList>(QVariantMap options)> chooseImage;

    static GroupHooks &get();
};
