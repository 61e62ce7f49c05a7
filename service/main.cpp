// corvalin-service: the local service for development and the run command.
#include "service/local_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Runs the service as a console program: the options are parsed and checked first, LocalService is
// started with them, and the Qt event loop then runs until SIGINT or SIGTERM. The socket pair
// links the signal handler to that loop: the handler writes to end 0 and a notifier on end 1 quits
// the application. It lives at namespace scope because a signal handler cannot capture anything.
// Exit code 2 means bad arguments, 1 a failed start.
int signalPipe[2] = { -1, -1 };
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvalin-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local REST service on 127.0.0.1 (HTTPS with a private CA, and HTTP)."));
    parser.addHelpOption();
    QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Load the demo data set."));
    QCommandLineOption data(QStringLiteral("data"),
        QStringLiteral("Data dir (CA, keys, the ready file)."), QStringLiteral("dir"));
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("HTTPS port (default 18443)."),
        QStringLiteral("port"), QStringLiteral("18443"));
    QCommandLineOption httpPort(QStringLiteral("http-port"),
        QStringLiteral("Plain HTTP port (default: a free one)."), QStringLiteral("port"),
        QStringLiteral("0"));
    QCommandLineOption wsPort(QStringLiteral("ws-port"),
        QStringLiteral("IM WebSocket port (default 18444)."), QStringLiteral("port"),
        QStringLiteral("18444"));
    parser.addOptions({ demo, data, port, httpPort, wsPort });
    parser.process(app);

    if (!parser.isSet(data)) {
        qCritical("[service] --data DIR is required");
        return 2;
    }
    bool okPort = false;
    bool okHttp = false;
    const uint https = parser.value(port).toUInt(&okPort);
    const uint http = parser.value(httpPort).toUInt(&okHttp);
    bool okWs = false;
    const uint ws = parser.value(wsPort).toUInt(&okWs);
    // The range test has to come before the quint16 casts below, which would wrap silently: 70000
    // parses as a valid uint but would become port 4464. Text such as "-1" or "abc" already fails
    // in toUInt. 0 passes and asks for a free port.
    if (!okPort || !okHttp || !okWs || https > 65535 || http > 65535 || ws > 65535) {
        qCritical("[service] invalid port");
        return 2;
    }

    LocalService::Options options;
    options.dataDir = parser.value(data);
    options.httpsPort = quint16(https);
    options.httpPort = quint16(http);
    options.socketPort = quint16(ws);
    options.demo = parser.isSet(demo);
    options.verbose = true;

    LocalService service;
    if (!service.start(options)) {
        qCritical("[service] start failed: %s", qPrintable(service.errorString()));
        return 1;
    }
    // The addresses come from the service, not from the options, since a port given as 0 is only
    // known once it listens.
    qInfo("[service] listening on %s, %s and %s, data in %s",
        qPrintable(service.baseUrl().toString()), qPrintable(service.httpBaseUrl().toString()),
        qPrintable(service.wsUrl().toString()), qPrintable(service.dataDir()));

    // A clean stop removes the ready file; the handler only writes to a pipe the loop watches.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        // A byte written before exec() stays buffered in the socket, so an early signal still ends
        // the loop once it runs.
        auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        for (int sig : { SIGINT, SIGTERM }) {
            std::signal(sig, [](int) {
                const char c = 1;
                [[maybe_unused]] const auto n = ::write(signalPipe[0], &c, 1);
            });
        }
    }
    return app.exec();
}
