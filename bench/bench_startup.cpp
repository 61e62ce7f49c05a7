// Start-up: time from process start to the first shown window, and resident memory at the
// sign-in page, of the client against a bare Qt Widgets window. Each run is a fresh process that
// quits after its first frame (StartupProbe); under Xvfb when it is installed, else offscreen.
#include "platform/startup_probe.h"
#include "support/budget.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr int runs = 11;
constexpr int launchTimeoutMs = 30000;

QProcessEnvironment childEnvironment;
int webEngineAtStartup = 0; // client runs that had the web engine mapped at the first window
int gstreamerAtStartup = 0; // client runs that had GStreamer mapped at the first window
QString platformName;

struct Launch {
    bool ok = false;
    double seconds = 0;
    double rssKb = 0;
    bool webEngine = false; // the web engine's libraries were mapped at the first window
    bool gstreamer = false; // GStreamer's were
    QString error;
};

long long steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Starts `program`, waits for its probe line and for it to end.
Launch launch(const QString &program)
{
    Launch result;
    QProcess process;
    process.setProcessEnvironment(childEnvironment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    const long long start = steadyNs();
    process.start(program, {});
    QByteArray out;
    int at = -1;
    while ((at = out.indexOf("[startup] shown ")) < 0 || out.indexOf('\n', at) < 0) {
        if (!process.waitForReadyRead(launchTimeoutMs)) {
            result.error
                = QStringLiteral("%1: no first window (%2)").arg(program, process.errorString());
            process.kill();
            process.waitForFinished();
            return result;
        }
        out += process.readAllStandardOutput();
    }
    const QByteArray line = out.mid(at, out.indexOf('\n', at) - at);
    long long shown = 0;
    long long rss = 0;
    if (std::sscanf(line.constData(), "[startup] shown steady_ns=%lld rss_kb=%lld", &shown, &rss)
            != 2
        || shown < start || rss <= 0) {
        result.error = QStringLiteral("%1: unreadable probe line").arg(program);
    } else {
        result.ok = true;
        result.webEngine = line.contains(" web_engine=1");
        result.gstreamer = line.contains(" gstreamer=1");
        result.seconds = double(shown - start) / 1e9;
        result.rssKb = double(rss);
    }
    if (!process.waitForFinished(launchTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.ok = false;
        result.error = QStringLiteral("%1: did not quit after its first window").arg(program);
    }
    return result;
}

void measure(benchmark::State &state, const QString &program)
{
    double rss = 0;
    for (auto _ : state) {
        const Launch l = launch(program);
        if (!l.ok) {
            state.SkipWithError(l.error.toStdString().c_str());
            break;
        }
        state.SetIterationTime(l.seconds);
        if (program == QStringLiteral(CORVALIN_CLIENT_PATH)) {
            webEngineAtStartup += l.webEngine ? 1 : 0;
            gstreamerAtStartup += l.gstreamer ? 1 : 0;
        }
        rss += l.rssKb;
    }
    if (state.iterations() > 0)
        state.counters["rss_kb"] = rss / double(state.iterations());
}

void BM_ClientStartup(benchmark::State &state)
{
    measure(state, QStringLiteral(CORVALIN_CLIENT_PATH));
}

void BM_BareWindowStartup(benchmark::State &state)
{
    measure(state, QStringLiteral(CORVALIN_BARE_WINDOW_PATH));
}

BENCHMARK(BM_ClientStartup)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(runs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWindowStartup)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(runs)
    ->Unit(benchmark::kMillisecond);

// A private X server for the runs, so no window reaches the user's screen.
class Xvfb {
public:
    bool start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return false;
        m_process.start(program,
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp") });
        QByteArray out;
        while (!out.contains('\n')) {
            if (!m_process.waitForReadyRead(10000))
                return false;
            out += m_process.readAllStandardOutput();
        }
        m_display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
        return true;
    }
    QString display() const { return m_display; }
    ~Xvfb()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
    QString m_display;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A fresh home: no stored session, so the client opens at the sign-in page.
    QTemporaryDir home;
    childEnvironment = QProcessEnvironment::systemEnvironment();
    childEnvironment.insert(QString::fromLatin1(StartupProbe::variable), QStringLiteral("1"));
    childEnvironment.insert(QStringLiteral("HOME"), home.path());
    childEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + "/config");
    childEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + "/data");
    childEnvironment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + "/cache");

    QString platform = qEnvironmentVariable("CORVALIN_BENCH_PLATFORM");
    Xvfb xvfb;
    if (platform.isEmpty() || platform == QStringLiteral("xcb")) {
        if (xvfb.start()) {
            platform = QStringLiteral("xcb");
            childEnvironment.insert(QStringLiteral("DISPLAY"), xvfb.display());
        } else {
            platform = QStringLiteral("offscreen");
        }
    }
    childEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    platformName = platform == QStringLiteral("xcb")
        ? QStringLiteral("xcb under Xvfb %1").arg(xvfb.display())
        : platform;

    // One unmeasured run of each: the first start reads its libraries from disk and writes
    // the client's first settings.
    for (const char *program : { CORVALIN_CLIENT_PATH, CORVALIN_BARE_WINDOW_PATH }) {
        const Launch warm = launch(QString::fromLocal8Bit(program));
        if (!warm.ok) {
            std::fprintf(stderr, "[bench] %s\n", qPrintable(warm.error));
            return 1;
        }
    }

    Budget::note(QStringLiteral("start-up: median of %1 runs, platform %2")
                     .arg(runs)
                     .arg(platformName)
                     .toStdString());
    Budget::timeAtMost("start-up to the first shown window, client against a bare window",
        "BM_ClientStartup", "BM_BareWindowStartup", 2.0);
    Budget::counterAtMost("resident memory at the sign-in page, client against a bare window",
        "BM_ClientStartup", "BM_BareWindowStartup", "rss_kb", "KiB", 1.6);
    const int code = Budget::runAll(argc, argv);
    // The web engine loads with the first web page, GStreamer with the first call: never at
    // start-up.
    std::printf("[bench] web engine mapped at the sign-in page: %d of the client's runs (budget 0) "
                "%s\n",
        webEngineAtStartup, webEngineAtStartup == 0 ? "ok" : "OVER BUDGET");
    std::printf("[bench] GStreamer mapped at the sign-in page: %d of the client's runs (budget 0) "
                "%s\n",
        gstreamerAtStartup, gstreamerAtStartup == 0 ? "ok" : "OVER BUDGET");
    return webEngineAtStartup == 0 && gstreamerAtStartup == 0 ? code : 1;
}
