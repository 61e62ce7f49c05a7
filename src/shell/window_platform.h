// The two platform services behind the desktop window: the window manager and the tray icon.
// Headless runs have no tray host, and tests drive both through fakes.
#pragma once

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>

class QWidget;

// The one main window as the desktop's window manager sees it.
class WindowManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void ensureInitialized() = 0;
    // While on, a close request from the system arrives as closeRequested() instead of closing.
    virtual void setPreventClose(bool on) = 0;
    virtual bool isPreventClose() const = 0;
    // Hides the title bar, leaves full screen, un-maximises, un-minimises and centres the window,
    // then calls `ready` from the event loop. The window stays hidden.
    virtual void waitUntilReadyToShow(std::function<void()> ready) = 0;
    // Restores a minimised window and activates it.
    virtual void show() = 0;
    virtual void hide() = 0;
    // Closes the window for good; the application ends.
    virtual void destroy() = 0;
    virtual void setSize(QSize size) = 0;
    virtual void setMinimumSize(QSize size) = 0;
    virtual void setResizable(bool on) = 0;
    virtual void center() = 0;
    virtual bool isMaximized() const = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void minimize() = 0;
    // Moves the window with the pointer until the button is released (call from a press).
    virtual void startDragging() = 0;
    // The native window's widget, where the root view goes; null in fakes.
    virtual QWidget *window() = 0;

signals:
    void closeRequested();
    void focused();
};

struct TrayMenuItem {
    QString key; // "" for a separator
    QString label;
    bool enabled = true;
    bool separator = false;
    int id = 0; // unique within the process; named by menuItemClicked
    std::function<void()> action;
};

// The application's icon in the system tray.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False when no tray host runs (headless, some desktops): the icon cannot be seen.
    virtual bool isAvailable() const = 0;
    // `path` is a resource or file path of an image.
    virtual void setIcon(const QString &path) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setContextMenu(const QList<TrayMenuItem> &items) = 0;
    virtual void popUpContextMenu() = 0;
    virtual void destroy() = 0;

signals:
    void leftButtonDown();
    void leftButtonUp();
    void rightButtonDown();
    void rightButtonUp();
    void menuItemClicked(int id);
};
