// A local video's duration for file sending, read by the video probe plugin, with a time-out so a
// file the player never settles on ends as a failure instead of a wait without end.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include <qcorotask.h>

class QObject;

class VideoDuration {
public:
    static inline int timeoutMs = 10'000;

    // Reports the duration in milliseconds, or nothing when it cannot be read; tests install one.
    using Reader = std::function<void(
        const QString &path, QObject *context, std::function<void(std::optional<qint64>)> done)>;
    static void setReader(Reader reader);

    // Raises when the duration cannot be read in time.
    static QCoro::Task<qint64> read(QString path);
};
