// The top-level windows of the X11 desktop, for picking one to capture.
#pragma once

#include <QList>
#include <QRect>

class X11Windows {
public:
    // Whether this build can list windows (built with xcb).
    static bool available();
    // The shown top-level windows in root coordinates, topmost first; empty without an X server.
    static QList<QRect> stackedTopLevels();
};
