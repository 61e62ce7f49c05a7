/*
 * Computes upload percentages and decides which are worth storing, with the last stored values
 * kept per uuid.
 */
#include "messaging/upload_progress.h"

#include <algorithm>
#include <cmath>

int UploadProgress::percent(qint64 sent, qint64 total)
{
    // An unknown or zero total reports 0 and avoids the division.
    if (total <= 0)
        return 0;
    const double p = std::floor(double(sent) / double(total) * 100.0);
    return int(std::clamp(p, 0.0, 100.0));
}

bool UploadProgress::shouldStore(int percent, std::optional<int> lastPercent,
    std::optional<qint64> lastAtMs, qint64 nowMs, bool force)
{
    // With 40 stored at 1000 ms, 42 at 1200 ms is skipped, but 43 then, or 42 at 1350 ms, is
    // stored.
    return force || percent >= 100 || !lastPercent || percent >= *lastPercent + minStep || !lastAtMs
        || nowMs - *lastAtMs >= qint64(minInterval.count());
}

QHash<QString, int> &UploadProgress::lastValues()
{
    static QHash<QString, int> values;
    return values;
}

QHash<QString, qint64> &UploadProgress::lastTimes()
{
    static QHash<QString, qint64> times;
    return times;
}

void UploadProgress::forget(const QString &uuid)
{
    lastValues().remove(uuid);
    lastTimes().remove(uuid);
}

void UploadProgress::clear()
{
    lastValues().clear();
    lastTimes().clear();
}
