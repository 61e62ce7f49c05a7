/*
 * Asks the operating system for the executable's path, which needs no application object, then
 * falls back to Qt's answer, or to an empty string without one. The stack is glibc's backtrace as
 * text, at most 64 frames deep.
 */
#include "platform/process_info.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(__GLIBC__)
#include <cstdlib>
#include <execinfo.h>
#endif

namespace ProcessInfo {

QString executablePath()
{
#if defined(Q_OS_WIN)
    wchar_t buf[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(std::size(buf)));
    // A length equal to the buffer's size means the path was cut off, so it is not used.
    if (n > 0 && n < std::size(buf))
        return QFileInfo(QString::fromWCharArray(buf, int(n))).canonicalFilePath();
#elif defined(Q_OS_LINUX)
    const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!target.isEmpty())
        return target;
#endif
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return {};
}

QString currentStack()
{
#if defined(__GLIBC__)
    void *frames[64];
    const int n = backtrace(frames, int(std::size(frames)));
    char **names = backtrace_symbols(frames, n);
    if (!names)
        return {};
    QStringList lines;
    // Numbering from i - 1 makes the caller frame #0.
    for (int i = 1; i < n; ++i) // skip this function
        lines << QStringLiteral("#%1 %2").arg(i - 1).arg(QString::fromLocal8Bit(names[i]));
    // The names and their array are one block, freed together.
    std::free(names);
    return lines.join(QLatin1Char('\n'));
#else
    return {};
#endif
}

} // namespace ProcessInfo
