/*
 * Decides what a scanned text opens and starts that navigation. done tries the card links first,
 * then the web and route prefixes, then the client's own scheme, and its answer tells the caller
 * whether the text was taken. Navigation and Wi-Fi joining go through two replaceable functions
 * shared by the whole process. Joining runs from the dialog's confirm button through a loading
 * overlay to a toast.
 */
#include "account/qr/qr_result_action.h"

#include "foundation/config.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"

#include <QDebug>
#include <QGridLayout>
#include <QLabel>

namespace {

const QString kOwnScheme = QStringLiteral("tessarin://");

bool startsWithIgnoringCase(const QString &text, const QString &prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

// Takes its arguments by value: the task runs detached, and the coroutine keeps its own copies
// after the caller's have gone.
QCoro::Task<> navigateDetached(QString path, NavigateOptions options)
{
    co_await AppRouter::navigateTo(std::move(path), std::move(options));
}

QWidget *wifiTable(const QString &ssid, const std::optional<QString> &password)
{
    auto *table = new QWidget;
    table->setObjectName(QStringLiteral("wifiTable"));
    auto *grid = new QGridLayout(table);
    const int inset = ri(20);
    grid->setContentsMargins(inset, inset, inset, inset);
    const QList<QPair<QString, QString>> rows = {
        { lg(QStringLiteral("WiFi name")), ssid },
        { lg(QStringLiteral("WiFi password")), password.value_or(QString()) },
    };
    for (int i = 0; i < rows.size(); ++i) {
        auto *name = new QLabel(rows[i].first + QStringLiteral(":"));
        auto *value = new QLabel(rows[i].second);
        value->setObjectName(i == 0 ? QStringLiteral("wifiName") : QStringLiteral("wifiPassword"));
        // Markup in a network name or password is shown as the characters it consists of.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(name, i, 0);
        grid->addWidget(value, i, 1);
    }
    return table;
}

QCoro::Task<> joinWifi(QString ssid, std::optional<QString> password, WifiEncryption encryption)
{
    UI::showLoading(
        lg(QStringLiteral("Connecting to WiFi:%wifi%"), { { QStringLiteral("wifi"), ssid } }));
    auto joining = QrResultAction::connectWifi(ssid, password, encryption);
    // connectWifi turns an exception from the connector into false, so the overlay is hidden after
    // a failed join too.
    const bool ok = co_await std::move(joining);
    UI::hideLoading();
    UI::toast(
        ok ? lg(QStringLiteral("Successfully connected")) : lg(QStringLiteral("Connect failed")));
}

} // namespace

// Returns the stored function by reference, so assigning to the result installs a replacement for
// the whole process.
QrResultAction::Navigate &QrResultAction::navigator()
{
    static Navigate n;
    return n;
}

QrResultAction::WifiConnector &QrResultAction::wifiConnector()
{
    static WifiConnector c;
    return c;
}

const QStringList &QrResultAction::jumpPrefixes()
{
    // None of these begins another one, so a text matches at most one of them and their order does
    // not change the result.
    static const QStringList list = { QStringLiteral("https://"), QStringLiteral("http://"),
        QStringLiteral("#mp://"), QStringLiteral("#小程序://"), QStringLiteral("out:http://"),
        QStringLiteral("out:https://") };
    return list;
}

void QrResultAction::open(const QString &path, const QVariantMap &params)
{
    NavigateOptions options = NavigateOptions().withParams(params).replacing();
    // An installed function gets the same path and options as the router would, and the router is
    // then left out.
    if (navigator()) {
        navigator()(path, options);
        return;
    }
    detached(navigateDetached(path, options), "qr_result", "open");
}

bool QrResultAction::done(const QString &text)
{
    // Card links come first because the web prefix may itself start with one of the jump prefixes.
    // A text with the prefix but an unknown kind, such as "x/5" after it, goes on to the loop
    // below.
    if (startsWithIgnoringCase(text, Config::qrWebPrefix()) && tessarinUrl(text))
        return true;
    for (const QString &prefix : jumpPrefixes()) {
        if (startsWithIgnoringCase(text, prefix)) {
            open(text);
            return true;
        }
    }
    if (startsWithIgnoringCase(text, kOwnScheme))
        return tessarinQr(text);
    return false;
}

bool QrResultAction::tessarinUrl(const QString &text)
{
    const std::optional<Page> page = cardPage(text);
    if (!page)
        return false;
    open(page->path, page->params);
    return true;
}

std::optional<QrResultAction::Page> QrResultAction::cardPage(const QString &text)
{
    if (!startsWithIgnoringCase(text, Config::qrWebPrefix()))
        return std::nullopt;
    // The prefix is cut by length, so its letter case does not matter. "u/42" after it gives two
    // parts and opens user 42; "u/42/" gives three and is refused.
    const QStringList parts = text.mid(Config::qrWebPrefix().size()).split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    // The id goes as a query value, so a "&" or "?" in it stays part of the id.
    const QString kind = parts[0].toLower();
    if (kind == QLatin1String("u"))
        return Page { QStringLiteral("/pages/info"), { { QStringLiteral("user_id"), parts[1] } } };
    if (kind == QLatin1String("g"))
        return Page { QStringLiteral("/pages/group_info"),
            { { QStringLiteral("group_id"), parts[1] } } };
    return std::nullopt;
}

bool QrResultAction::tessarinQr(const QString &text)
{
    const QStringList pieces = text.split(QStringLiteral("://"));
    if (pieces.size() < 2)
        return false;
    const QStringList parts = pieces[1].split(QLatin1Char('/'));
    if (parts.size() < 2)
        return false;
    if (parts[0].toLower() == QLatin1String("user"))
        return quilUserQr(parts);
    return false;
}

bool QrResultAction::quilUserQr(const QStringList &parts)
{
    if (parts.size() != 3 || parts[1].toLower() != QLatin1String("info"))
        return false;
    open(QStringLiteral("/pages/info"), { { QStringLiteral("user_id"), parts[2] } });
    return true;
}

void QrResultAction::wifiResult(
    const QString &ssid, const std::optional<QString> &password, WifiEncryption encryption)
{
    ConfirmOptions options;
    options.title = lg(QStringLiteral("Do you want to connect to this WIFI?"));
    options.contentWidget = wifiTable(ssid, password);
    options.confirmText = lg(QStringLiteral("Connect"));
    UI::confirm(
        QString(),
        [ssid, password, encryption] {
            detached(joinWifi(ssid, password, encryption), "qr_result", "join wifi");
        },
        options);
}

QrResultAction::WifiSecurity QrResultAction::securityOf(WifiEncryption encryption)
{
    switch (encryption) {
    case WifiEncryption::wep:
        return WifiSecurity::wep;
    case WifiEncryption::wpa:
        return WifiSecurity::wpa;
    case WifiEncryption::open:
    case WifiEncryption::unknown:
        break;
    }
    return WifiSecurity::none;
}

QCoro::Task<bool> QrResultAction::connectWifi(
    QString ssid, std::optional<QString> password, WifiEncryption encryption)
{
    // A copy, so replacing the shared connector during a join does not destroy the one in use.
    const WifiConnector connector = wifiConnector();
    if (!connector)
        co_return false;
    try {
        auto joining = connector(ssid, password, securityOf(encryption));
        // Awaited inside the try, so a failure during the join is caught as well as one when it
        // starts.
        co_return co_await std::move(joining);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[qr_result] wifi join failed:" << e.what();
    } catch (...) {
        qWarning().noquote() << "[qr_result] wifi join failed";
    }
    co_return false;
}
