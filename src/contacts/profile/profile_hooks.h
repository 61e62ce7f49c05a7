// What the profile pages need of other subsystems; src/app fills these, and an unset one does
// nothing.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>

struct ProfileHooks {
    // Starts a call with the user of the map.
    std::function<void(const QVariantMap &user, bool isVideo)> startCall;
    // Shows one image (an address or a local path) alone in the gallery.
    std::function<void(const QString &image)> showImage;

    static ProfileHooks &get();
};
