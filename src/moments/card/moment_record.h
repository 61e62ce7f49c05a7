// Readers of one moment record as the list and detail answers carry it. Wrong types read as
// empty values; media addresses come out only when they are safe to fetch.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace MomentRecord {

// The moment's `id` as a number: an integer as it is, else its text parsed, else 0.
qint64 idOf(const QVariant &record);
// An id the delete calls accept: an integer as it is in the record (a whole real counts); none
// for texts and anything else.
std::optional<qint64> integerId(const QVariant &id);
// The author map (empty when `user` is not a map).
QVariantMap userOf(const QVariantMap &m);
// A person's shown name: `name`, else "User".
QString nameOf(const QVariant &person);
// The author's id for the profile link: `user_id`, else `id`, as text ("" when none).
QString authorLinkId(const QVariantMap &m);
QString contentOf(const QVariantMap &m);
// Only the value true counts.
bool isLiked(const QVariantMap &m);
QString likeCountText(const QVariantMap &m);
// `comment_num`, else the number of comments.
QString commentNumText(const QVariantMap &m);
QVariantList likeUsers(const QVariantMap &m);
QVariantList comments(const QVariantMap &m);
// The raw image texts in display order (empty when `images` is not a list).
QStringList imagesOf(const QVariantMap &m);
// The trimmed `video` text ("" = none).
QString videoOf(const QVariantMap &m);
// An address the client may fetch: http(s) as it is, a path of the service ("/...") resolved
// against `base`; "" for anything else, so a record never makes the client read a local file.
QString mediaUrl(const QString &raw, const QUrl &base);
// mediaUrl against the REST base URL.
QString mediaUrl(const QString &raw);
// The "User" fallbacks and the "reply to" run of a comment line, as plain text.
QString commentAuthor(const QVariantMap &comment);
// The replied user's name, or none for a top-level comment.
std::optional<QString> replyTarget(const QVariantMap &comment);
// A route with one query value, encoded ("/pages/info?user_id=a%26b").
QString routeWith(const QString &path, const QString &key, const QString &value);

} // namespace MomentRecord
