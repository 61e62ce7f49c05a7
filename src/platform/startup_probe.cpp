/*
 * Waits for a window's first exposure and then prints one line of figures and ends the event loop.
 * watch either queues the report directly, for a window already exposed, or leaves a Watcher on
 * the widget, which moves on to the native window once there is one. The memory and library
 * figures are read from the process's own entries in /proc on Linux.
 */
#include "platform/startup_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstring>

#if defined(Q_OS_LINUX)
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <psapi.h>
#include <windows.h>
#endif

namespace {

// Whether a library whose file name holds `name` is mapped into the process (Linux; elsewhere
// unknown: 0).
int mapped(const char *name)
{
#if defined(Q_OS_LINUX)
    std::FILE *maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return 0;
    char line[4096];
    int found = 0;
    // Each line of the map ends in the mapped file's path, so a substring match is enough; the
    // loop stops at the first hit.
    while (!found && std::fgets(line, sizeof line, maps))
        found = std::strstr(line, name) ? 1 : 0;
    std::fclose(maps);
    return found;
#else
    Q_UNUSED(name);
    return 0;
#endif
}

void report()
{
    // The time is read before the memory and library lookups, so their file reading does not count
    // as start-up time.
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    std::printf("[startup] shown steady_ns=%lld rss_kb=%lld web_engine=%d gstreamer=%d\n", ns,
        StartupProbe::residentKb(), mapped("libQt6WebEngine"), mapped("libgstreamer"));
    // Stdout is fully buffered when it goes to a pipe, so the line is pushed out before the quit.
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

// Watches the widget until its native window exists, then that window until it is exposed. The
// expose repaints the widget synchronously, so a report queued behind it follows the first frame.
class Watcher : public QObject {
public:
    explicit Watcher(QWidget *window)
        : QObject(window)
        , m_widget(window)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_done)
            return false;
        if (watched == m_widget && event->type() == QEvent::Show) {
            // The native window may not exist until the widget is shown. Comparing with m_window
            // keeps a repeated show from starting over, while a replaced handle is followed anew.
            if (QWindow *handle = m_widget->windowHandle(); handle && handle != m_window) {
                m_window = handle;
                handle->installEventFilter(this);
            }
        } else if (watched == m_window && event->type() == QEvent::Expose
            && m_window->isExposed()) {
            // Later exposes must not queue a second report.
            m_done = true;
            QMetaObject::invokeMethod(qApp, &report, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    QPointer<QWindow> m_window;
    bool m_done = false;
};

} // namespace

void StartupProbe::watch(QWidget *window)
{
    if (!window || qgetenv(variable) != "1")
        return;
    const QWindow *handle = window->windowHandle();
    // An exposed window may send no further expose event, so waiting for one could last forever.
    if (window->isVisible() && handle && handle->isExposed())
        QMetaObject::invokeMethod(qApp, &report, Qt::QueuedConnection);
    else
        new Watcher(window);
}

long long StartupProbe::residentKb()
{
#if defined(Q_OS_LINUX)
    long long pages = -1;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        long long size = 0;
        if (std::fscanf(f, "%lld %lld", &size, &pages) != 2)
            pages = -1;
        std::fclose(f);
    }
    // The second figure of statm counts resident pages: with pages of 4096 bytes, 25000 pages give
    // 100000 KiB.
    return pages < 0 ? -1 : pages * (sysconf(_SC_PAGESIZE) / 1024);
#elif defined(Q_OS_WIN)
    PROCESS_MEMORY_COUNTERS counters {};
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return (long long)(counters.WorkingSetSize / 1024);
#else
    return -1;
#endif
}
