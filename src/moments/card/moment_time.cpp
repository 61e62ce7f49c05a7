/*
 * Words a moment's creation time relative to a given `now`. Both public texts go through format(),
 * which tries the cases from most recent to oldest; the order matters because they overlap.
 */
#include "moments/card/moment_time.h"

#include "foundation/lg.h"

namespace MomentTime {

QDateTime parse(const QString &text)
{
    QString t = text.trimmed();
    if (t.size() > 10 && t.at(10) == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid())
        return {};
    // The fields are used as parsed: a zone designator is not converted to local time.
    return QDateTime(dt.date(), dt.time());
}

static QString format(const QString &createdAt, const QDateTime &now, bool daysAgo)
{
    if (createdAt.isEmpty())
        return {};
    const QDateTime t = parse(createdAt);
    if (!t.isValid())
        return createdAt;
    // Negative for a time later than `now`. This case precedes the date tests, so a post from
    // 23:58 seen at 00:01 says "Just", not "Yesterday"; at 300 seconds it no longer applies.
    const qint64 secs = t.secsTo(now);
    if (secs >= 0 && secs < 5 * 60)
        return lg(QStringLiteral("Just"));
    const QString hm = t.toString(QStringLiteral("HH:mm"));
    if (t.date() == now.date())
        return lg(QStringLiteral("Today")) + QLatin1Char(' ') + hm;
    if (t.date() == now.date().addDays(-1))
        return lg(QStringLiteral("Yesterday")) + QLatin1Char(' ') + hm;
    // Counts full 24-hour spans, not calendar days: 71 hours is 255600 / 86400 = 2.
    if (daysAgo && secs >= 0 && secs / 86400 < 7)
        return lg(QStringLiteral("%n% days ago"), { { QStringLiteral("n"), secs / 86400 } });
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString feedText(const QString &createdAt, const QDateTime &now)
{
    return format(createdAt, now, true);
}

QString plainText(const QString &createdAt, const QDateTime &now)
{
    return format(createdAt, now, false);
}

} // namespace MomentTime
