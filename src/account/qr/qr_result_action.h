// Turns a text read from a code into navigation: the client's own card links (users and groups),
// web links and route prefixes, and the "tessarin://" scheme; offers to join a Wi-Fi network.
// Used by the scan page, which the desktop opens only from a path the service gives.
#pragma once

#include "foundation/app_router.h"
#include "platform/barcode_scanner.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include <qcorotask.h>

class QrResultAction {
public:
    enum class WifiSecurity { none, wep, wpa };

    // Starts a navigation and does not wait for it; tests install a recorder. Null: the router.
    using Navigate = std::function<void(const QString &path, const NavigateOptions &options)>;
    static Navigate &navigator();
    // Joins a network; none is installed on the desktop, where joining fails.
    using WifiConnector = std::function<QCoro::Task<bool>(
        QString ssid, std::optional<QString> password, WifiSecurity security)>;
    static WifiConnector &wifiConnector();

    // "https://", "http://", "#mp://", "#小程序://", "out:http://", "out:https://", in this order.
    static const QStringList &jumpPrefixes();

    // True when the text was taken over (a page or a link was opened); false leaves it to the
    // caller to show.
    static bool done(const QString &text);
    // A card link: the QR web prefix, then "u/" or "g/" and an id.
    static bool tessarinUrl(const QString &text);
    // The page of a card link, as tessarinUrl opens it; none for any other text.
    struct Page {
        QString path;
        QVariantMap params;
    };
    static std::optional<Page> cardPage(const QString &text);
    // "tessarin://user/info/<id>".
    static bool tessarinQr(const QString &text);
    static bool quilUserQr(const QStringList &parts);

    // The join dialog; joining runs when the user confirms.
    static void wifiResult(
        const QString &ssid, const std::optional<QString> &password, WifiEncryption encryption);
    static QCoro::Task<bool> connectWifi(
        QString ssid, std::optional<QString> password, WifiEncryption encryption);
    // WEP and WPA as they are; every other kind joins as an open network.
    static WifiSecurity securityOf(WifiEncryption encryption);

private:
    static void open(const QString &path, const QVariantMap &params = {});
};
