// Calls on the GStreamer engine, both sides in this process, joined by an in-memory relay that
// plays the service, with test sources and ICE on 127.0.0.1 only:
// - ten video calls in a row: resident memory after the tenth against after the first;
// - the CPU of a connected 640x480 video call against its floor, the same encoders and decoders
//   (both directions, VP8 and Opus with the call's settings) alone in one pipeline.
#include "calls/call_signal.h"
#include "calls/quil_call.h"
#include "calls/video_caller.h"
#include "foundation/detached_task.h"
#include "foundation/quil_sound.h"
#include "platform/webrtc/gst_rtc_backend.h"
#include "support/budget.h"
#include "support/call_relay.h"
#include "support/process_memory.h"
#include "support/silent_sound.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>

namespace {

// The window the call page would fill; the camera is asked for four times it, capped at 640x480.
constexpr QSizeF kWindow(160, 120);
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFps = 30;
// Seconds of a connected call (or of the floor) whose CPU is counted, after it settled.
constexpr int kWindowMs = 3000;

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs the event loop until `done` holds; false after `timeoutMs`.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

GstRtcBackend::Options sourceOptions()
{
    GstRtcBackend::Options o;
    o.videoSource = QStringLiteral("videotestsrc is-live=true");
    o.audioSource = QStringLiteral("audiotestsrc is-live=true wave=sine");
    o.playAudio = false;
    o.localAddresses = { QStringLiteral("127.0.0.1") };
    o.maxWidth = kWidth;
    o.maxHeight = kHeight;
    o.fps = kFps;
    return o;
}

// Two users' devices, each with its own engine, as two clients would be.
struct CallPair {
    GstRtcBackend backendA { sourceOptions() };
    GstRtcBackend backendB { sourceOptions() };
    CallRelay relay;
    CallRelay::Device *a = &relay.add(QStringLiteral("1"), QStringLiteral("Alice"), &backendA);
    CallRelay::Device *b = &relay.add(QStringLiteral("2"), QStringLiteral("Bob"), &backendB);

    // Each side's call page: the peer's picture big, in a window as large as the picture that
    // arrives, the own picture in a small box of a quarter of that.
    QObject page;

    CallPair()
    {
        a->window = kWindow;
        b->window = kWindow;
        for (QuilCall *e : { &ea(), &eb() }) {
            e->peerRenderer.setShownSize(&page, QSize(kWidth, kHeight));
            e->localRenderer.setShownSize(&page, QSize(kWidth / 4, kHeight / 4));
        }
    }
    QuilCall &ea() { return a->device->engine(); }
    QuilCall &eb() { return b->device->engine(); }

    static bool framesBoth(QuilCall &x, QuilCall &y, int frames)
    {
        return x.peerStream() && y.peerStream() && x.peerStream()->framesReceived() >= frames
            && y.peerStream()->framesReceived() >= frames;
    }

    // A places a video call, B answers, both connect and see each other's pictures. An empty
    // text when it went so; else what did not happen.
    std::string connect()
    {
        a->device->caller().show(
            { { QStringLiteral("user_id"), b->userId }, { QStringLiteral("name"), b->name } }, true,
            true);
        if (!waitFor([this] { return b->device->caller().isCalling; }, 10000))
            return "the callee never rang";
        b->device->caller().acceptRinging();
        if (!waitFor(
                [this] {
                    return ea().connectState == ConnectState::connected
                        && eb().connectState == ConnectState::connected;
                },
                30000))
            return "the call never connected";
        if (!waitFor([this] { return framesBoth(ea(), eb(), kFps); }, 20000))
            return "no pictures both ways";
        return {};
    }

    // A hangs up; both sides are idle, their records written, the closed pipelines deleted.
    std::string hangUp()
    {
        const qsizetype records = b->records.size();
        a->device->signal().hangUp(b->userId);
        detached(ea().hangUp(), "bench", "hang up");
        if (!waitFor(
                [this, records] {
                    return ea().callStatus == CallStatus::idle
                        && eb().callStatus == CallStatus::idle && b->records.size() > records;
                },
                10000))
            return "the call did not end on both sides";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        return {};
    }
};

void BM_TenLoopbackCalls(benchmark::State &state)
{
    for (auto _ : state) {
        CallPair pair;
        double first = 0;
        double tenth = 0;
        for (int call = 1; call <= 10; ++call) {
            std::string error = pair.connect();
            if (error.empty())
                error = pair.hangUp();
            if (!error.empty()) {
                state.SkipWithError(("call " + std::to_string(call) + ": " + error).c_str());
                return;
            }
            const double kib = double(Bench::residentKiB());
            if (call == 1)
                first = kib;
            tenth = kib;
        }
        state.counters["rss_first_kib"] = first;
        state.counters["rss_tenth_kib"] = tenth;
    }
}

// Diagnosis of the measured window, for the next one who looks (BENCH_CALLS_THREADS=1): CPU and
// context switches per second of each thread name, from /proc.
struct ThreadUse {
    qint64 cpuNs = 0;
    qint64 switches = 0;
    int threads = 0;
};
using ThreadUses = std::map<QString, ThreadUse>; // by "name/tid"

ThreadUses threadUses()
{
    ThreadUses uses;
    const QString dir = QStringLiteral("/proc/self/task/");
    for (const QString &tid : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(dir + tid + QStringLiteral("/comm"));
        QFile sched(dir + tid + QStringLiteral("/schedstat"));
        QFile status(dir + tid + QStringLiteral("/status"));
        if (!comm.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly)
            || !status.open(QIODevice::ReadOnly))
            continue;
        ThreadUse &u = uses[QString::fromUtf8(comm.readAll().trimmed()) + QLatin1Char('/') + tid];
        u.cpuNs = sched.readAll().split(' ').value(0).toLongLong();
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.contains("ctxt_switches"))
                u.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return uses;
}

void printThreadUses(const ThreadUses &before, const ThreadUses &after, double seconds)
{
    std::map<QString, ThreadUse> byName;
    for (const auto &[key, a] : after) {
        const auto b = before.find(key);
        ThreadUse &n = byName[key.left(key.lastIndexOf(QLatin1Char('/')))];
        n.cpuNs += a.cpuNs - (b != before.end() ? b->second.cpuNs : 0);
        n.switches += a.switches - (b != before.end() ? b->second.switches : 0);
        ++n.threads;
    }
    std::fprintf(stderr, "[threads] %zu threads\n", after.size());
    for (const auto &[name, n] : byName)
        if (n.cpuNs > 1000000 || n.switches > 10)
            std::fprintf(stderr, "[threads] %-16s x%-2d %6.1f ms/s %6.0f switches/s\n",
                qPrintable(name), n.threads, n.cpuNs * 1e-6 / seconds, n.switches / seconds);
}

// For perf record --control=fifo:FIFO -D -1 with BENCH_CALLS_PERF_CONTROL=FIFO: only the
// measured window is recorded.
void perfControl(const char *command)
{
    static const QByteArray fifo = qgetenv("BENCH_CALLS_PERF_CONTROL");
    if (fifo.isEmpty())
        return;
    QFile f(QString::fromLocal8Bit(fifo));
    if (f.open(QIODevice::WriteOnly))
        f.write(command);
}

// CPU seconds per second of call, over kWindowMs.
double cpuShareOver(int ms)
{
    static const bool perThread = qEnvironmentVariableIsSet("BENCH_CALLS_THREADS");
    const ThreadUses before = perThread ? threadUses() : ThreadUses();
    perfControl("enable\n");
    QElapsedTimer wall;
    const double cpu = processCpuSeconds();
    wall.start();
    runFor(ms);
    const double seconds = double(wall.nsecsElapsed()) * 1e-9;
    const double share = (processCpuSeconds() - cpu) / seconds;
    perfControl("disable\n");
    if (perThread)
        printThreadUses(before, threadUses(), seconds);
    return share;
}

void BM_VideoCall640x480Cpu(benchmark::State &state)
{
    CallPair pair;
    for (auto _ : state) {
        std::string error = pair.connect();
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        const int framesA = pair.ea().peerStream()->framesReceived();
        const int framesB = pair.eb().peerStream()->framesReceived();
        const double share = cpuShareOver(kWindowMs);
        state.SetIterationTime(share);
        state.counters["frames_per_s"] = (pair.ea().peerStream()->framesReceived() - framesA
                                             + pair.eb().peerStream()->framesReceived() - framesB)
            * 1000.0 / kWindowMs;
        error = pair.hangUp();
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
}

// ---- the floor: the call's encoders and decoders, two ways, alone in one pipeline --------------

std::atomic<int> floorFrames { 0 };

GstFlowReturn onFloorFrame(GstAppSink *sink, gpointer)
{
    if (GstSample *sample = gst_app_sink_pull_sample(sink))
        gst_sample_unref(sample);
    ++floorFrames;
    return GST_FLOW_OK;
}

GstFlowReturn onFloorAudio(GstAppSink *sink, gpointer)
{
    if (GstSample *sample = gst_app_sink_pull_sample(sink))
        gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// One direction of a call: what the sender encodes and the receiver decodes, with the call's
// elements and settings, RTP payloading included, no network between.
QString floorDirection()
{
    return QStringLiteral(
        "videotestsrc is-live=true ! videoconvert ! videoscale ! "
        "video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1,pixel-aspect-ratio=1/1 ! "
        "queue leaky=downstream max-size-buffers=5 ! %5 ! "
        "rtpvp8pay picture-id-mode=15-bit mtu=1200 ! queue ! "
        "rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=BGRx ! "
        "appsink name=video%4 sync=true max-buffers=1 drop=true "
        "audiotestsrc is-live=true wave=sine ! audioconvert ! audioresample ! "
        "audio/x-raw,rate=48000,channels=1 ! "
        "queue leaky=downstream max-size-time=200000000 max-size-buffers=0 max-size-bytes=0 ! "
        "%6 ! rtpopuspay pt=111 ! queue ! "
        "rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! "
        "audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=audio%4 sync=false ")
        .arg(kWidth)
        .arg(kHeight)
        .arg(kFps)
        .arg(QStringLiteral("%4"), GstRtcBackend::videoEncoder(), GstRtcBackend::audioEncoder());
}

void BM_VideoCall640x480CpuFloor(benchmark::State &state)
{
    const QString description = floorDirection().arg(0) + floorDirection().arg(1);
    GError *err = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &err);
    if (err || !pipeline) {
        state.SkipWithError(err ? err->message : "the floor pipeline cannot be built");
        if (err)
            g_error_free(err);
        if (pipeline)
            gst_object_unref(pipeline);
        return;
    }
    for (const char *name : { "video0", "video1", "audio0", "audio1" }) {
        GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), name);
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = name[0] == 'v' ? &onFloorFrame : &onFloorAudio;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, nullptr, nullptr);
        gst_object_unref(sink);
    }
    for (auto _ : state) {
        floorFrames = 0;
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        if (!waitFor([] { return floorFrames >= 2 * kFps; }, 20000)) {
            state.SkipWithError("the floor pipeline gave no pictures");
            break;
        }
        const int frames = floorFrames;
        state.SetIterationTime(cpuShareOver(kWindowMs));
        state.counters["frames_per_s"] = (floorFrames - frames) * 1000.0 / kWindowMs;
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

BENCHMARK(BM_TenLoopbackCalls)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_VideoCall640x480Cpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoCall640x480CpuFloor)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engines' progress lines would bury the figures.
    qputenv("QT_LOGGING_RULES", "default.info=false");
    QApplication app(argc, argv);
    QString error;
    if (!GstRtcBackend::initialize(&error)) {
        std::fprintf(stderr, "[bench] calls cannot run: %s\n", qPrintable(error));
        return 1;
    }
    SilentSound sound;
    QuilSound::useBackend(&sound);
    GstRtcBackend::warmUpDtlsCertificate();

    Budget::note("calls: both sides in this process; CPU as a share of one core (a figure of "
                 "1 s is one core), 640x480 at 30 frames a second each way, test sources");
    Budget::counterWithin("resident memory after the tenth of ten loopback video calls, against "
                          "after the first",
        "BM_TenLoopbackCalls", "rss_tenth_kib", "rss_first_kib", "KiB", 30 * 1024);
    Budget::timeAtMost("CPU of a 640x480 loopback video call, against its encoders and decoders "
                       "alone in one pipeline",
        "BM_VideoCall640x480Cpu", "BM_VideoCall640x480CpuFloor", 1.3);
    const int code = Budget::runAll(argc, argv);
    QuilSound::useBackend(nullptr);
    return code;
}
