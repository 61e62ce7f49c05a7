// Turns files the user picked or dropped into file messages of the open chat: folders and files
// over 1 GB are refused, the rest confirmed in one list and sent through the composer's handle.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include <qcorotask.h>

class MessageSenderController;

struct FileSendOptions {
    bool cache = true; // send a copy in the cache folder
    std::optional<QByteArray> fileBytes; // the copy's bytes; none: the file's own
    QString name;
    QString size;
    QString type = QStringLiteral("file");
};

class FileSendAction {
public:
    static constexpr qint64 kMaxFileSize = 1073741824;
    using SendOptions = FileSendOptions;

    // One confirmation entry per file: path, name, size (text), type (type name).
    static QVariantMap entryOf(const QString &path);
    // Checks the files and asks "Send to:" the chat; returns once the confirmation shows (or a
    // refusal did). The files go after the user confirms.
    static QCoro::Task<> sendFiles(
        QStringList files, QVariantMap chat, QPointer<MessageSenderController> controller);
    // Sends one file as a message; failures end in the toast "Send failed".
    static QCoro::Task<> send(
        QPointer<MessageSenderController> controller, QString path, SendOptions options = {});
    // The duration of a local video in milliseconds; raises when it cannot be read in time.
    static QCoro::Task<qint64> getVideoDuration(QString path);
    // Where a copy of sent bytes goes: the cache folder, "cache_" and the path's file name, or
    // the milliseconds since the epoch and ".png" for bytes without a path.
    static QString cacheCopyPath(const QString &path, qint64 nowMs);
};
