// When an upload's progress is worth writing to the store and the open chat: every 3 points or
// 350 ms, and always at the end.
#pragma once

#include <QHash>
#include <QString>
#include <chrono>
#include <optional>

class UploadProgress {
public:
    static constexpr int minStep = 3; // percentage points
    static inline std::chrono::milliseconds minInterval { 350 };

    // floor(sent / total * 100), clamped to 0..100.
    static int percent(qint64 sent, qint64 total);
    // Whether a progress of `percent` at `nowMs` is stored, given the last stored one.
    static bool shouldStore(int percent, std::optional<int> lastPercent,
        std::optional<qint64> lastAtMs, qint64 nowMs, bool force);

    // What was last stored per message uuid; emptied at logout.
    static QHash<QString, int> &lastValues();
    static QHash<QString, qint64> &lastTimes();
    static void forget(const QString &uuid);
    static void clear();
};
