// The HTTP clients' TLS trust: installing it at start-up loads no TLS library; the first client
// applies it.
#include "foundation/my_http_overrides.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QtTest>

#include <memory>

namespace {

// Whether this process has a TLS library or Qt's TLS backend mapped.
bool tlsMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = maps.readAll();
    return all.contains("libssl.so") || all.contains("opensslbackend");
}

} // namespace

class TestHttpOverrides : public QObject {
    Q_OBJECT

private slots:
    void installLoadsNoTlsUntilTheFirstClient()
    {
        if (!QFile::exists(QStringLiteral("/proc/self/maps")))
            QSKIP("no /proc/self/maps here");
        QVERIFY(!tlsMapped());
        MyHttpOverrides::install();
        QVERIFY(MyHttpOverrides::isInstalled());
        QVERIFY(!tlsMapped());
        std::unique_ptr<QNetworkAccessManager> client(MyHttpOverrides::createHttpClient());
        QVERIFY(tlsMapped());
        QCOMPARE(
            QSslConfiguration::defaultConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
    }
};

QTEST_GUILESS_MAIN(TestHttpOverrides)
#include "tst_http_overrides.moc"
