// Static configuration of call set-up, QR cards and the service's web pages.
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

class Config {
public:
    // The STUN entry ("url"), then the TURN entry ("url", "username", "credential").
    static QVariantList iceServers();
    // {"iceServers": iceServers()}, as peer connections take it.
    static QVariantMap rtcConfiguration();
    // Base URL of the web pages behind QR cards, on the service in use unless the setting
    // names a whole address (serviceAddress); lower case, ending with "/".
    static QString qrWebPrefix();
    // An address of the service in use: a whole address in `setting` stays as it is; an empty
    // or relative one is resolved against the origin of the REST service (Request::baseUrl()),
    // so that a client pointed at another service finds that service's pages.
    static QString serviceAddress(const QString &setting);
    // The web host of the service's pages, without a trailing "/".
    static QString webHost();
    // The licence text shown from the registration page.
    static QString licenseUrl();
    static QString privacyUrl();

    // The TURN credential, read when needed and never kept in the program or logged:
    // the environment's CORVALIN_TURN_CREDENTIAL, else the first line of the file
    // "turn_credential" in the application's configuration folder, else empty.
    static QString turnCredential();
    static QString turnCredentialFile();
};
