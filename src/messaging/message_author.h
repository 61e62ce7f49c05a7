// The author and group fields of a chat frame, as the message rows and the list show them.
#pragma once

#include <QVariantMap>

#include <optional>

namespace MessageAuthor {
// Normalises the frame in place: "name" and "avatar" from its "user" object (or that object's
// JSON text), then, for a group, from its "group" object. Gives the author's row (user_id, name,
// avatar; group_id in a group) when the frame carries an author.
std::optional<QVariantMap> normalise(QVariantMap &message);
// normalise, with the author's row kept in the frame as "user".
QVariantMap &withAuthor(QVariantMap &message);
} // namespace MessageAuthor
