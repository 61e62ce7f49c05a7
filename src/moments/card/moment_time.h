// The time texts of moments, from a `created_at` text such as "2026-12-27 08:30:00".
#pragma once

#include <QDateTime>
#include <QString>

namespace MomentTime {

// The parsed time (a blank or a "T" between date and time; a zone is not converted), or an
// invalid value when the text does not parse.
QDateTime parse(const QString &text);
// The card's text: "Just", "Today 08:30", "Yesterday 23:50", "%n% days ago" under a week,
// else the full date and time. A time later than now that is not today shows the full date.
QString feedText(const QString &createdAt, const QDateTime &now);
// The same without "days ago": the detail page and the interactions sheet.
QString plainText(const QString &createdAt, const QDateTime &now);

} // namespace MomentTime
