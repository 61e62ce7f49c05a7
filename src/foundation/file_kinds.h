// What a file is, by its name (and, for programs, its content), and how large.
#pragma once

#include <QString>

class FileKinds {
public:
    static QString sizeName(qint64 bytes);
    // "image", "video", "audio", "word", "zip", "excel", "ppt", "pdf" or "unknown".
    static QString typeName(const QString &path);
    static QString mimeTypeOf(const QString &path); // by extension; "" when unknown
    static bool isImage(const QString &path);
    static bool isVideo(const QString &path);
    static bool isAudio(const QString &path);
    static bool isWordFile(const QString &path);
    static bool isExcelFile(const QString &path);
    static bool isPPT(const QString &path);
    static bool isPdf(const QString &path);
    static bool isCompressedFile(const QString &path);
    // Programs, scripts and launchers: shown in their folder, never opened from a chat.
    static bool isLaunchable(const QString &path);
    // The file's length in bytes; 0 when it cannot be read.
    static qint64 size(const QString &path);
    // The name's last dot and what follows, in lower case ("" when there is no dot).
    static QString lowerExtension(const QString &path);
};
