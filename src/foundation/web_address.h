// Web addresses: which text is one, and whether a file stands at one.
#pragma once

#include <QString>

#include <qcorotask.h>

class WebAddress {
public:
    // Starts with http:// or https:// (any case).
    static bool isWeb(const QString &text);
    // HEAD request with a plain client (no session headers): true exactly on status 200; false
    // at once for anything but an http or https address.
    static QCoro::Task<bool> fileExists(const QString &url);
};
