// Milliseconds since the first call, from a clock that never goes back; safe from any thread.
#pragma once

#include <QElapsedTimer>

namespace MonotonicClock {

inline qint64 ms()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace MonotonicClock
