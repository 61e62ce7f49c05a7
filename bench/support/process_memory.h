// What this process holds in memory, for the memory budgets of the benchmarks.
#pragma once

#include <QFile>
#include <QList>

#include <unistd.h>

namespace Bench {

// Resident set size, in KiB; 0 where /proc cannot be read.
inline qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.value(1).toLongLong() * sysconf(_SC_PAGESIZE) / 1024;
}

} // namespace Bench
