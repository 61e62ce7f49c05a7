// Start-up figures for the benchmarks. Inert unless CORVALIN_BENCH_EXIT_AFTER_SHOW=1 is set: then
// the first frame of the watched window prints when it was shown and the resident memory at that
// moment, and the process quits.
#pragma once

class QWidget;

namespace StartupProbe {
// The variable's name; the benchmark sets it on the programs it starts.
inline constexpr char variable[] = "CORVALIN_BENCH_EXIT_AFTER_SHOW";

// Call before the window is first shown. Prints one line on stdout,
// "[startup] shown steady_ns=<monotonic clock> rss_kb=<resident set> web_engine=<0|1>
// gstreamer=<0|1>" (whether the web engine's or GStreamer's libraries are mapped), once the
// window's first frame is painted, then quits the event loop.
void watch(QWidget *window);

// Resident memory of this process in KiB; -1 where the platform does not tell.
long long residentKb();
} // namespace StartupProbe
