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

// Set by install, cleared when the setting is applied: reading the default configuration loads
// the TLS libraries, which the sign-in page does not need before its first frame.
bool &pending()
{
    static bool waiting = false;
    return waiting;
}

QList<QSslCertificate> &extraCas()
{
    static QList<QSslCertificate> certs;
    return certs;
}
} // namespace

void MyHttpOverrides::install()
{
    installed() = true;
    pending() = true;
}

void MyHttpOverrides::applyInstalled()
{
    if (!pending())
        return;
    pending() = false;
    // Kept from the first call, so that installing again applies the current setting afresh.
    static const QSslConfiguration systemDefault = QSslConfiguration::defaultConfiguration();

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
    applyInstalled();
    return new QNetworkAccessManager(parent);
}

QList<QSslCertificate> MyHttpOverrides::extraCaCertificates()
{
    applyInstalled();
    return extraCas();
}
