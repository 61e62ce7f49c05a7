// Downloads of message files (FileAction::downloadFile, with the running ones known for this
// session) and of voice files into the cache.
#pragma once

#include <QString>
#include <QVariantMap>

#include <qcorotask.h>

class MediaDownload {
public:
    // Downloads `url` for `message` (its `uuid` and `data`) into Downloads/: `downloading`,
    // `received` and `total` follow it in the message; on success `file` is the new path and
    // `file_url` the old remote one. The path, or "" after a failure (toast when showError).
    static QCoro::Task<QString> downloadFile(
        QString url, QVariantMap message, bool showError = true);
    // A download for this message runs in this session.
    static bool isRunning(const QString &uuid);
    // The content says `downloading` and a download of this session really runs; a flag left
    // by a download that ended with the process counts as not downloading.
    static bool isDownloading(const QVariantMap &content, const QString &uuid);

    // Downloads a voice file to its place in the cache; "" when the address does not answer
    // 200, a download of it already runs, or it fails.
    static QCoro::Task<QString> downloadVoice(QString url);
};
