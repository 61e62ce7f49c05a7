// Takes screenshots for the composer: a region over a frozen grab, a picked window, or the whole
// screen. Behind one seam, so tests capture through a fake.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include <qcorotask.h>

enum class CaptureMode { region, window, screen };

class ScreenCapturer {
public:
    virtual ~ScreenCapturer() = default;
    // Whether this system can capture in the mode at all.
    virtual bool supports(CaptureMode mode) const = 0;
    // The PNG bytes, or nothing when the user cancels; with a path the image is written there too.
    virtual QCoro::Task<std::optional<QByteArray>> capture(CaptureMode mode, QString path) = 0;

    // The installed capturer (the desktop's own when none is installed).
    static ScreenCapturer &current();
    // Not owned; nullptr goes back to the desktop's capturer.
    static void install(ScreenCapturer *capturer);
};
