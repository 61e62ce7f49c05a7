// Clearing a chat's records, as the details of a one-to-one chat and of a group chat offer it.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace ChatRecords {

// Asks first, with a "Clear" in `red`. On yes, while `owner` lives: empties the open list of
// `key()`, cleans the chat `chat()` (its "group_id" and "user_id") on the service and then
// reloads the chat list. `what` names the step in the log of a failure.
void confirmClear(QObject *owner, std::function<QString()> key, std::function<QVariantMap()> chat,
    const QColor &red, const char *what);

} // namespace ChatRecords
