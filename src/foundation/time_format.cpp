/*
 * Turns stored time strings into the short texts of the lists. Both formatters parse through a
 * per-thread cache, give "" for an invalid time, and leave the choice between clock time,
 * yesterday and date to dayText. quilFormatTime first handles ages under an hour in minutes;
 * quilFormatTime2 skips that step and adds the clock time to dates.
 */
#include "foundation/time_format.h"

#include "foundation/lg.h"

#include <QHash>

namespace {

// The four fixed patterns carry no zone and are read as local time. "2024-05-01T08:00:00Z" matches
// none of them, is read as UTC by the ISO step and converted, giving 16:00 at UTC+8.
QDateTime parsedLocalTime(const QString &time)
{
    const QString t = time.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1String("0000-00-00")))
        return {};
    for (const auto *format :
        { "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm", "yyyy-MM-dd" }) {
        QDateTime d = QDateTime::fromString(t, QString::fromLatin1(format));
        if (d.isValid())
            return d;
    }
    QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(t, Qt::ISODate);
    return d.isValid() ? d.toLocalTime() : QDateTime();
}

} // namespace

QDateTime parseLocalTime(const QString &time)
{
    // The lists show the same stored times at every paint, and parsing one reads the time zone
    // rules again.
    thread_local QHash<QString, QDateTime> parsed;
    const auto it = parsed.constFind(time);
    if (it != parsed.cend())
        return *it;
    // The cache is bounded by emptying it whole: with 4096 strings held, the next new one starts
    // it again. Unreadable strings are kept too, as invalid times, so they are not parsed again at
    // each paint.
    if (parsed.size() >= 4096)
        parsed.clear();
    return *parsed.insert(time, parsedLocalTime(time));
}

namespace {

QString hhmm(const QDateTime &t)
{
    return t.toString(QStringLiteral("HH:mm"));
}

// The year is added only when it differs from today's: on 2 January 2025, 30 December 2024 shows
// its year, while 1 January does not. Month and day have no leading zeros.
QString dateText(const QDateTime &t, const QDate &today, bool withTime)
{
    const QDate d = t.date();
    const QString month = QString::number(d.month());
    const QString day = QString::number(d.day());
    if (d.year() != today.year()) {
        if (withTime)
            return lg(QStringLiteral("%month%/%day%/%year% %time%"),
                { { QStringLiteral("month"), month }, { QStringLiteral("day"), day },
                    { QStringLiteral("year"), QString::number(d.year()) },
                    { QStringLiteral("time"), hhmm(t) } });
        return lg(QStringLiteral("%month%/%day%/%year%"),
            { { QStringLiteral("month"), month }, { QStringLiteral("day"), day },
                { QStringLiteral("year"), QString::number(d.year()) } });
    }
    if (withTime)
        return lg(QStringLiteral("%month%/%day% %time%"),
            { { QStringLiteral("month"), month }, { QStringLiteral("day"), day },
                { QStringLiteral("time"), hhmm(t) } });
    return lg(QStringLiteral("%month%/%day%"),
        { { QStringLiteral("month"), month }, { QStringLiteral("day"), day } });
}

// Today's time alone, yesterday's with the word, an earlier one as its date.
QString dayText(const QDateTime &t, const QDate &today, bool dateWithTime)
{
    // Compares calendar days, not elapsed hours: at 00:30, a time of 23:00 is only 90 minutes old
    // but counts as yesterday. A day after today falls through to the date.
    if (t.date() == today)
        return hhmm(t);
    if (t.date() == today.addDays(-1))
        return lg(QStringLiteral("Yesterday %time%"), { { QStringLiteral("time"), hhmm(t) } });
    return dateText(t, today, dateWithTime);
}

} // namespace

QString quilFormatTime(const QString &time, const QDateTime &now)
{
    const QDateTime t = parseLocalTime(time);
    if (!t.isValid())
        return {};
    const qint64 d = t.msecsTo(now);
    // A time ahead of `now` gives a negative difference, so it also reads "Just", however far
    // ahead it is.
    if (d < 60000)
        return lg(QStringLiteral("Just"));
    // Whole minutes, rounded down: 119999 ms gives 1, and the largest value is 59. This comes
    // before the day check, so at 00:10 a time of 23:50 shows 20 minutes, not yesterday.
    if (d < 3600000)
        return lg(QStringLiteral("%minutes% minutes ago"),
            { { QStringLiteral("minutes"), QString::number(d / 60000) } });
    return dayText(t, now.date(), false);
}

QString quilFormatTime2(const QString &time, const QDateTime &now)
{
    const QDateTime t = parseLocalTime(time);
    if (!t.isValid())
        return {};
    return dayText(t, now.date(), true);
}
