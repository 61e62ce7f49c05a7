// Opens a received file where it belongs: the gallery, the player, its folder or its program.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include <qcorotask.h>

class FileOpener {
public:
    // Images in the gallery, videos in the player, programs and scripts revealed in their
    // folder, other files with their default application.
    static QCoro::Task<> open(const QString &path);
    // The gallery and the player for open(), filled by the composition root; without them an
    // image shows in a plain view and a video opens like any other file.
    static inline std::function<QWidget *(const QString &path)> imageViewer;
    static inline std::function<QWidget *(const QString &path)> videoViewer;
    // Opens the file manager on the file's folder with the file selected.
    static void showInFolder(const QString &path);
};
