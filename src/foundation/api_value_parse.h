// Lenient readers of REST answer values; none of them throws.
#pragma once

#include <QVariant>
#include <QVariantMap>
#include <optional>

// The value when it is a string-keyed map, a copy with text keys for another map, else none.
std::optional<QVariantMap> apiStringKeyedMap(const QVariant &value);
// true/false as they are, none false, numbers non-zero, texts "true" (any case) or "1".
bool apiBool(const QVariant &value);
// Integers as they are, reals rounded (halves away from zero), texts parsed, else 0.
qint64 apiInt(const QVariant &value);
// Whether a user map names a user the moments unread tracker can follow.
bool momentUnreadEligibleFromUserMap(const QVariantMap &user);
