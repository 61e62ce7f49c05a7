// The factory of every HTTP client of the process, and the TLS trust they share.
#pragma once

#include <QList>
#include <QSslCertificate>

class QNetworkAccessManager;
class QObject;

class MyHttpOverrides {
public:
    // At start-up: makes the trusted set the system's CAs plus the CA file named by
    // CORVALIN_EXTRA_CA (a test and development setting); a later call applies the setting
    // afresh. Certificates are always verified; nothing here or elsewhere ignores TLS errors.
    // The setting takes effect before the first request or connection (applyInstalled).
    static void install();
    // Applies an installed setting not applied yet; every client and socket calls it first.
    static void applyInstalled();
    static bool isInstalled();
    // The platform's standard client, verifying every certificate chain and host name.
    static QNetworkAccessManager *createHttpClient(QObject *parent = nullptr);
    // The certificates read from CORVALIN_EXTRA_CA at install (empty when unset or unreadable).
    static QList<QSslCertificate> extraCaCertificates();
};
