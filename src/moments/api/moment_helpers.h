// Who a moment belongs to, and the media addresses of a moment record that may be shown.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// The signed-in user's id as the moments pages compare it: the first present of the user
// info's userDataId, user_data_id, user_id, id, trimmed; none without one.
std::optional<QString> viewerMomentUserDataId();
// The moment's author (user_id, userDataId, user_data_id, then the same in `user` and its
// `id`) is the viewer; false while no viewer id is known or the moment names no author.
bool isMyMoment(const QVariantMap &moment);
// The moment's `images` in order, only those that are http or https addresses; none when
// `images` is no list.
QStringList momentImageUrls(const QVariantMap &moment);
// The moment's `video` when it is an http or https address, else "".
QString momentVideoUrl(const QVariantMap &moment);
// Whether a server-given media value is an absolute http or https address with a host.
bool isWebMediaAddress(const QString &value);
