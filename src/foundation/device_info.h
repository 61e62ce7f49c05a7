// The device and system description sent with every request, and the language requests name.
#pragma once

#include <QString>
#include <QVariantMap>

class DeviceInfo {
public:
    // Filled once at start-up by fill().
    static QVariantMap &systemInfo();
    // Fills systemInfo (app version and build, system, system version, device id and name).
    static void fill();
    // The device id: one per installation (the client's own preferences), made (version-4 UUID)
    // and stored on first use. Not the machine's id: two clients of one machine, each with its
    // own preferences, are two devices of the account, and neither signs the other out.
    static QString deviceId();
    // The device as its user knows it: the pretty host name the desktop lets one set, else the
    // host name, else (no name, or "localhost") the system's pretty name.
    static QString nameFrom(
        const QString &prettyHostName, const QString &hostName, const QString &systemName);
    // PRETTY_HOSTNAME of /etc/machine-info; "" where there is none.
    static QString prettyHostName();
    // "zh" or "en": the language of the resolved app locale.
    static QString language();
};
