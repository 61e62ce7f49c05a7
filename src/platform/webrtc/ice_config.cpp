/*
 * Turns the settings' server entries into the STUN and TURN addresses for webrtcbin in one pass
 * over the list. An entry either fills one of the two server fields or leaves a reason in the
 * ignored list, so a bad one does not stop those after it.
 */
#include "platform/webrtc/ice_config.h"

#include <QUrl>
#include <QVariantMap>

IceConfig IceConfig::fromServers(const QVariantList &servers)
{
    IceConfig out;
    for (const QVariant &entry : servers) {
        const QVariantMap m = entry.toMap();
        QString url = m.value(QStringLiteral("url")).toString().trimmed();
        if (url.isEmpty())
            url = m.value(QStringLiteral("urls")).toString().trimmed();
        const int colon = url.indexOf(QLatin1Char(':'));
        const QString scheme = colon > 0 ? url.left(colon).toLower() : QString();
        const QString rest = colon > 0 ? url.mid(colon + 1) : QString();
        if (rest.isEmpty() || rest.startsWith(QLatin1Char('/'))) {
            out.ignored << QStringLiteral("malformed entry");
            continue;
        }
        if (scheme == QLatin1String("stun")) {
            // The first STUN entry wins, so the order in the settings matters.
            if (!out.stunServer.isEmpty()) {
                out.ignored << QStringLiteral("second STUN server ") + rest;
                continue;
            }
            out.stunServer = QStringLiteral("stun://") + rest;
        } else if (scheme == QLatin1String("turn") || scheme == QLatin1String("turns")) {
            const QString user = m.value(QStringLiteral("username")).toString();
            const QString pass = m.value(QStringLiteral("credential")).toString();
            if (user.isEmpty() || pass.isEmpty()) {
                out.ignored << QStringLiteral("TURN server without credentials ") + rest;
                continue;
            }
            // webrtcbin splits the user info at the first ':' and percent-decodes both parts.
            out.turnServers << scheme + QStringLiteral("://")
                    + QString::fromUtf8(QUrl::toPercentEncoding(user)) + QLatin1Char(':')
                    + QString::fromUtf8(QUrl::toPercentEncoding(pass)) + QLatin1Char('@') + rest;
        } else {
            out.ignored << QStringLiteral("unknown scheme ") + scheme;
        }
    }
    return out;
}
