/*
 * Keeps the endpoint table and finds the handler for a method and route. add() stores each pattern
 * already split at '/', and find() tries them in the order added, so the earlier of two fitting
 * routes wins. A Match points into the table, so it must not be kept across a later add().
 */
#include "service/service_router.h"

#include <QUrl>

void ServiceRouter::add(
    const QByteArray &method, const QString &pattern, Access access, ServiceHandler handler)
{
    m_routes.push_back(
        { method.toUpper(), pattern.split(QLatin1Char('/')), access, std::move(handler) });
}

ServiceRouter::Match ServiceRouter::find(const QByteArray &method, const QString &route) const
{
    const QStringList segments = route.split(QLatin1Char('/'));
    Match mismatch;
    for (const Route &r : m_routes) {
        if (r.segments.size() != segments.size())
            continue;
        QHash<QString, QString> args;
        bool same = true;
        for (qsizetype i = 0; i < segments.size() && same; ++i) {
            const QString &p = r.segments.at(i);
            // Decoded after the split, so "a%2Fb" stays one segment with the value "a/b".
            const QString decoded = QUrl::fromPercentEncoding(segments.at(i).toUtf8());
            if (p.startsWith(QLatin1Char('{')) && p.endsWith(QLatin1Char('}'))) {
                if (decoded.isEmpty())
                    same = false;
                else
                    args.insert(p.mid(1, p.size() - 2), decoded);
            } else if (p != decoded) {
                same = false;
            }
        }
        if (!same)
            continue;
        if (r.method != method.toUpper()) {
            // The search goes on, since a later route may have the same pattern for this method.
            mismatch.methodMismatch = true;
            continue;
        }
        return { &r.handler, r.access, args, false };
    }
    return mismatch;
}
