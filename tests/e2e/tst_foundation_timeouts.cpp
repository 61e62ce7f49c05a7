// The REST client's time-outs against the local service over real HTTPS, through a relay that
// can hold or pace the bytes: a hung service, a stalled answer, a download stalled half-way, and
// one that keeps moving for longer than the stall limit.
#include "foundation/local_storage.h"
#include "foundation/request.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/log_recorder.h"
#include "support/recording_ui.h"
#include "support/tcp_relay.h"
#include "support/test_util.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {
constexpr auto kLimit = 300ms;
// A bound for "it ended at all": far above kLimit, far below the suite's time-out.
constexpr int kEndsWithinMs = 10000;

enum class Fault { hungService, stalledAnswer, stalledAnswerOwnLimit };

QByteArray pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(i * 7 + i / 251);
    return b;
}
} // namespace

Q_DECLARE_METATYPE(Fault)

class TestTimeouts : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<TcpRelay> relay;

    LocalService &service() { return svc->service(); }

    QString relayUrl(const QString &path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(relay->port()).arg(path);
    }

private slots:
    void initTestCase()
    {
        LogRecorder::install();
        LocalStorage::useSettingsFile(TestUtil::scratchDir(QStringLiteral("timeouts")) + "/p.json");
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        ui = std::make_unique<RecordingUi>();
    }

    void init()
    {
        Request::resetForTest();
        Request::connectTimeout = kLimit;
        Request::stallTimeout = kLimit;
        // A new relay (a new port) for every test: no connection is reused across tests.
        relay = std::make_unique<TcpRelay>(svc->baseUrl().port());
        QVERIFY(relay->isListening());
        Request::setBaseUrl(QUrl(relayUrl(QString())));
        ui->toasts.clear();
        service().clearScripts();
        service().clearRequests();
        LogRecorder::take();
    }

    void cleanup()
    {
        Request::setBaseUrl(std::nullopt);
        Request::connectTimeout = 15s;
        Request::stallTimeout = 30s;
        relay.reset();
    }

    void stalledRequestFails_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("logged");
        QTest::newRow("hung service: no connection")
            << Fault::hungService << false << "no connection within 300 ms";
        QTest::newRow("answer stalled")
            << Fault::stalledAnswer << false << "nothing moved for 300 ms";
        QTest::newRow("answer stalled, silent call")
            << Fault::stalledAnswer << true << "nothing moved for 300 ms";
        QTest::newRow("answer stalled past the call's own limit")
            << Fault::stalledAnswerOwnLimit << false << "nothing moved for 300 ms";
    }

    // Fails as a network failure does, and gives up the request.
    void stalledRequestFails()
    {
        QFETCH(Fault, fault);
        QFETCH(bool, silent);
        QFETCH(QString, logged);
        RequestArgs args;
        args.showErrorMessage = !silent;
        if (fault == Fault::hungService) {
            relay->setPace(0, 0ms);
        } else {
            relay->setUnpaced();
            service().script("GET", QStringLiteral("user/info"), ServiceReply::ok().after(60000));
        }
        if (fault == Fault::stalledAnswerOwnLimit) {
            Request::stallTimeout = 60s;
            RequestOptions options;
            options.receiveTimeout = kLimit;
            args.options = options;
        }
        QElapsedTimer clock;
        clock.start();
        auto task = Request::request(QStringLiteral("user/info"), QStringLiteral("GET"), args);
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), kEndsWithinMs);
        QVERIFY(clock.elapsed() >= kLimit.count());
        try {
            TestUtil::wait(std::move(task));
            QFAIL("a stalled request succeeded");
        } catch (const RequestError &e) {
            QCOMPARE(e.message(), QStringLiteral("Network anomaly"));
        }
        QCOMPARE(ui->toasts, silent ? QStringList() : QStringList { "Network anomaly" });
        QVERIFY2(LogRecorder::mentions(logged), qPrintable(LogRecorder::take().join('\n')));
        if (fault == Fault::hungService) {
            QVERIFY(service().requests().isEmpty());
        } else {
            // The answer was awaited on that connection: giving up the request closes it.
            QCOMPARE(service().requestsTo(QStringLiteral("user/info")).size(), 1);
            QTRY_COMPARE(relay->openConnections(), 0);
        }
    }

    // A download that stops half-way fails as a download does (no toast) and leaves no file.
    void downloadStalledHalfWay()
    {
        const QString dir = TestUtil::scratchDir(QStringLiteral("timeouts-stalled-download"));
        const QByteArray content = pattern(512 * 1024);
        service().script("GET", QStringLiteral("/files/half.bin"),
            ServiceReply::raw(200, content, "application/octet-stream"));
        relay->setPace(16 * 1024, 10ms);
        qint64 received = 0;
        auto task = Request::download(relayUrl(QStringLiteral("/files/half.bin")),
            dir + QStringLiteral("/half.bin"), [&](qint64 done, qint64) {
                received = done;
                if (done > 64 * 1024)
                    relay->setPace(0, 0ms);
            });
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), kEndsWithinMs);
        QVERIFY(received > 0 && received < content.size());
        bool raised = false;
        try {
            TestUtil::wait(std::move(task));
        } catch (const HttpClientError &e) {
            raised = true;
            QCOMPARE(e.errorText(), QStringLiteral("timed out: nothing moved for 300 ms"));
        }
        QVERIFY(raised);
        QVERIFY(!QFile::exists(dir + QStringLiteral("/half.bin")));
        QVERIFY(ui->toasts.isEmpty());
    }

    // Paced well below loopback speed, the download lasts several stall limits; it is judged by
    // its progress, never by its total time. (Uploads: tst_request; the client sees an upload's
    // bytes when the system takes them, and the system's send buffer hides a relay's pace.)
    void pacedDownloadIsNotCut()
    {
        const QString dir = TestUtil::scratchDir(QStringLiteral("timeouts-paced"));
        const QByteArray content = pattern(1536 * 1024);
        service().script("GET", QStringLiteral("/files/down.bin"),
            ServiceReply::raw(200, content, "application/octet-stream"));
        relay->setPace(8 * 1024, 10ms);
        QElapsedTimer clock;
        clock.start();
        auto task = Request::download(
            relayUrl(QStringLiteral("/files/down.bin")), dir + QStringLiteral("/down.bin"));
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 3 * kEndsWithinMs);
        QCOMPARE(TestUtil::wait(std::move(task)).status, 200);
        QVERIFY2(clock.elapsed() > 3 * kLimit.count(), "the transfer must outlast the stall limit");
        QFile got(dir + QStringLiteral("/down.bin"));
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), content);
    }
};

QTEST_GUILESS_MAIN(TestTimeouts)
#include "tst_foundation_timeouts.moc"
