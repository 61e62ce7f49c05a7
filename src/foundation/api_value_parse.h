// Lenient readers of REST answer values; none of them throws.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <initializer_list>
#include <optional>

// The value when it is a string-keyed map, a copy with text keys for another map, else none.
std::optional<QVariantMap> apiStringKeyedMap(const QVariant &value);
// true/false as they are, none false, numbers non-zero, texts "true" (any case) or "1".
bool apiBool(const QVariant &value);
// Integers as they are, reals rounded (halves away from zero), texts parsed, else 0.
qint64 apiInt(const QVariant &value);
// Texts as they are, whole numbers as their decimal digits (also when the reader made them
// reals), none as ""; anything else as QVariant's text.
QString apiText(const QVariant &value);
// The id a value names: a non-empty text, or a whole number as its decimal digits; none for
// anything else (none, booleans, fractions, lists, maps).
std::optional<QString> apiId(const QVariant &value);
// The first of `keys` the map holds with a value (neither invalid nor null), as its apiText
// trimmed; none when it holds none of them.
std::optional<QString> apiFirstPresentText(
    const QVariantMap &map, std::initializer_list<const char *> keys);
// Whether values of the meta type are numbers: integers of any width (characters too) or reals.
bool apiIsNumberType(int typeId);
// Whether a user map names a user the moments unread tracker can follow.
bool momentUnreadEligibleFromUserMap(const QVariantMap &user);
