#include "foundation/my_http_overrides.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QSslConfiguration>

namespace {
bool &installed()
{
    static bool done = false;
    return done;
}

QList<QSslCertificate> &extraCas()
{
    static QList<QSslCertificate> certs;
    return certs;
}
} // namespace

void MyHttpOverrides::install()
{
    // Kept from the first call, so that installing again applies the current setting afresh.
    static const QSslConfiguration systemDefault = QSslConfiguration::defaultConfiguration();
    installed() = true;

    QSslConfiguration conf = systemDefault;
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString path = qEnvironmentVariable("CORVALIN_EXTRA_CA");
    extraCas().clear();
    if (!path.isEmpty()) {
        const auto certs = QSslCertificate::fromPath(path, QSsl::Pem);
        if (certs.isEmpty())
            qWarning().noquote() << "[http] no CA certificate read from" << path;
        conf.addCaCertificates(certs);
        extraCas() = certs;
    }
    // The default configuration reaches every client made after this: REST, downloads and the
    // WebSocket handshake.
    QSslConfiguration::setDefaultConfiguration(conf);
}

bool MyHttpOverrides::isInstalled()
{
    return installed();
}

QNetworkAccessManager *MyHttpOverrides::createHttpClient(QObject *parent)
{
    if (!installed())
        install();
    return new QNetworkAccessManager(parent);
}

QList<QSslCertificate> MyHttpOverrides::extraCaCertificates()
{
    return extraCas();
}
