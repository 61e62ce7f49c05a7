// Relative time texts of the conversation list and the message list.
#pragma once

#include <QDateTime>
#include <QString>

// Conversation list: "Just", "%minutes% minutes ago", "HH:mm", "Yesterday %time%", a date.
// Empty, never ("0000-00-00 00:00:00") and unreadable times give "".
QString quilFormatTime(const QString &time, const QDateTime &now = QDateTime::currentDateTime());
// Message list separators: like quilFormatTime without the relative minutes, dates with the time.
QString quilFormatTime2(const QString &time, const QDateTime &now = QDateTime::currentDateTime());

// A stored time ("yyyy-MM-dd HH:mm:ss", or ISO 8601) as local time; invalid when unreadable.
QDateTime parseLocalTime(const QString &time);
