// Hands URLs and files to the desktop: browser, default application, file manager.
#pragma once

#include <QString>
#include <QUrl>

class SystemLauncher {
public:
    virtual ~SystemLauncher() = default;
    // False when nothing could open it.
    virtual bool openUrl(const QUrl &url) = 0;
    // Opens a local file with its default application; false when that did not happen.
    virtual bool openFile(const QString &path) = 0;
    // Shows the file in its folder, selected where the file manager can; returns at once. False
    // when nothing could be asked to show it (no file manager, no launcher).
    virtual bool revealFile(const QString &path) = 0;

    // The installed launcher (the desktop's by default); tests install a recording one.
    static SystemLauncher &instance();
    static void install(SystemLauncher *launcher); // not owned; nullptr restores the default
};
