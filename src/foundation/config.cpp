/*
 * Builds the call set-up maps and the service's web addresses from build settings. The web
 * addresses go through serviceAddress(), which ties relative settings to the host that Request
 * currently uses; nothing is cached, so a changed base URL shows in the next call.
 */
#include "foundation/config.h"

#include "build_config.h"
#include "foundation/request.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

QVariantList Config::iceServers()
{
    const QVariantMap stun { { QStringLiteral("url"), QString::fromUtf8(BuildConfig::stunUrl) } };
    const QVariantMap turn { { QStringLiteral("url"), QString::fromUtf8(BuildConfig::turnUrl) },
        { QStringLiteral("username"), QString::fromUtf8(BuildConfig::turnUsername) },
        { QStringLiteral("credential"), turnCredential() } };
    return { stun, turn };
}

QVariantMap Config::rtcConfiguration()
{
    return { { QStringLiteral("iceServers"), iceServers() } };
}

QString Config::qrWebPrefix()
{
    // Cards and the dispatch that reads them back compare it in lower case; it ends with "/".
    QString prefix = serviceAddress(QString::fromUtf8(BuildConfig::qrWebPrefix)).toLower();
    // Added after resolving, because a setting may lack the slash: a path "/qr" becomes "/qr/".
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    return prefix;
}

QString Config::serviceAddress(const QString &setting)
{
    const QUrl given(setting);
    if (!setting.isEmpty() && !given.isRelative())
        return setting;
    // The origin of the service in use: its path (the REST prefix, if any) is not the web's.
    QUrl origin = Request::baseUrl().adjusted(
        QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    // With the path reduced to "/", a REST base path such as "/api" does not leak in: the setting
    // "qr" resolves to "/qr" on the same host and port, and an empty setting to the origin itself.
    origin.setPath(QStringLiteral("/"));
    return origin.resolved(given).toString();
}

QString Config::webHost()
{
    QString host = serviceAddress(QString::fromUtf8(BuildConfig::webHost));
    // Callers append paths that start with "/", so a slash left here would be doubled.
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}

QString Config::licenseUrl()
{
    return webHost() + QStringLiteral("/license.html");
}

QString Config::privacyUrl()
{
    return webHost() + QStringLiteral("/privacy.html");
}

QString Config::turnCredentialFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
        + QStringLiteral("/turn_credential");
}

QString Config::turnCredential()
{
    const QByteArray env = qgetenv("CORVALIN_TURN_CREDENTIAL");
    // A variable that is set but empty counts as unset, and the file is tried next.
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    QFile f(turnCredentialFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // readLine() keeps the line break, which trimmed() removes along with surrounding blanks.
    return QString::fromUtf8(f.readLine()).trimmed();
}
