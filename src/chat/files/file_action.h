// Picking files through the system dialog, downloading a message's file into the cache with its
// progress written into the message, and saving a message's file where the user chooses.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include <qcorotask.h>

class FileAction {
public:
    // The dialog's filter for a picker type ("any", "media", "image", "video", "audio",
    // "custom"); raises for a text that names none.
    static QString filterFor(const QVariant &type, const QStringList &extensions);
    // `options`: type, count (above 1: several files), extension (for "custom").
    static QCoro::Task<QStringList> chooseFile(QVariantMap options);
    // chooseFile with type "image"; sourceType and crop are accepted and ignored.
    static QCoro::Task<QStringList> chooseImage(QVariantMap options);

    // The extension a downloaded file gets from its URL: after the last ".", cut at the first
    // "/", "\\", ":", "?" or "#", so the file stays a plain file of the Downloads folder.
    static QString downloadExtension(const QString &url);
    // Downloads an http(s) URL for `message` (uuid, data); the path, or nothing on failure.
    static QCoro::Task<std::optional<QString>> downloadFile(
        QString url, QVariantMap message, bool showError = true);

    // The name the save dialog proposes: the plain last segment of `name`, else "Save", the local
    // time as yyyyMMddHHmmss, "." and the source's extension.
    static QString proposedName(const QString &path, const QString &name, const QDateTime &now);
    // Saves the file of `path` (local or URL) under a name the user confirms.
    static QCoro::Task<> save(QString path, QString name, QVariantMap message);
    // Streams `source` into `target` atomically; false when it cannot, or when both are one file.
    static bool copyAtomically(const QString &source, const QString &target);
};
