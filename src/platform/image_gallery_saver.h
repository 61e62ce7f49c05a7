// Saves a picture where the desktop keeps the user's pictures, as the phone saves to its gallery.
#pragma once

#include <QByteArray>
#include <QString>

struct GallerySaveResult {
    bool isSuccess = false;
    QString errorMessage;
    QString filePath; // where it went, when it did
};

class ImageGallerySaver {
public:
    // Writes the PNG bytes under a new name in the pictures folder; an existing file is never
    // overwritten.
    static GallerySaveResult saveImage(const QByteArray &png, const QString &baseName = {});
    // The folder pictures go to: the user's Pictures folder unless a test set another.
    static QString directory();
    static void setDirectory(const QString &dir);
};
