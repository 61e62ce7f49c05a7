// Reading and naming for the Media content of image, video, file and voice messages: the JSON
// text in a message's `data`.
#pragma once

#include <QString>
#include <QVariantMap>

namespace MediaContent {

// The decoded `data`; empty when it is missing or not a JSON object.
QVariantMap decode(const QVariantMap &message);
QString encode(const QVariantMap &content);

// Lower-cased, it begins with "http://" or "https://".
bool isRemote(const QString &path);
// `send` / `total` while both are there and `total` > 0, else 0.
qreal uploadFraction(const QVariantMap &content);
// `received` / `total` while `total` > 0, else 0.
qreal downloadFraction(const QVariantMap &content);

// mm:ss of whole seconds; minutes above 99 keep all their digits.
QString videoTimeText(qint64 seconds);
// The voice row's duration: rounded up to whole seconds, then mm:ss.
QString voiceTimeText(qreal seconds);

// The name on a file card: `name`, else the part of `file` after its last "/" or "\".
QString fileDisplayName(const QVariantMap &content);

// The application cache folder (made when missing).
QString cacheDir();
// Where a generated video thumbnail goes: named after a hash of the whole source, so two videos
// never share one.
QString videoThumbPath(const QString &source);
// Where a voice file of `url` is kept: a hash of the address without query and fragment, with
// the address's extension.
QString voiceCachePath(const QString &url);
// The extension of a voice file's URL: after the last ".", cut before any "/", "\", ":", "?" or
// "#"; "" when there is none.
QString urlExtension(const QString &url);

} // namespace MediaContent
