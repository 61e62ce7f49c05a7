// Fakes of the window manager and the tray icon that write every call into one shared log.
#pragma once

#include "shell/window_platform.h"

#include <QStringList>
#include <functional>
#include <memory>

// Window manager without a window. State changes are kept in public fields for tests to read,
// while show, hide, size and similar calls also add a line to the log.
class FakeWindowManager : public WindowManager {
    Q_OBJECT
public:
    explicit FakeWindowManager(QStringList *log)
        : m_log(log)
    {
    }

    void ensureInitialized() override { m_log->append(QStringLiteral("init")); }
    // Changes the field without a log line; tests read preventClose instead.
    void setPreventClose(bool on) override { preventClose = on; }
    bool isPreventClose() const override { return preventClose; }
    void waitUntilReadyToShow(std::function<void()> ready) override
    {
        // Held until becomeReady(), so a test can look at the state between start-up and the first
        // show. A later call replaces the callback.
        pendingReady = std::move(ready);
    }
    void show() override;
    void hide() override;
    void destroy() override { m_log->append(QStringLiteral("destroy")); }
    void setSize(QSize s) override;
    void setMinimumSize(QSize s) override;
    void setResizable(bool on) override;
    void center() override { m_log->append(QStringLiteral("center")); }
    bool isMaximized() const override { return maximized; }
    void maximize() override
    {
        maximized = true;
        m_log->append(QStringLiteral("maximize"));
    }
    void unmaximize() override
    {
        maximized = false;
        m_log->append(QStringLiteral("unmaximize"));
    }
    void minimize() override;
    void startDragging() override { m_log->append(QStringLiteral("drag")); }
    // Null, so code under test has to manage without a real widget.
    QWidget *window() override { return nullptr; }

    // The window manager reports the window ready.
    void becomeReady();
    // The system asks to close (Alt+F4) / the window gets the focus.
    void requestClose() { emit closeRequested(); }
    void focus() { emit focused(); }

    bool preventClose = false;
    bool visible = false;
    bool maximized = false;
    std::function<void()> pendingReady;

private:
    // Not owned; the list must outlive this object, since even destroy() writes to it.
    QStringList *m_log;
};

// Tray icon that shares the window manager's log for popup and destroy. Icon, tooltip and menu
// changes go into fields instead.
class FakeTrayIcon : public TrayIcon {
    Q_OBJECT
public:
    explicit FakeTrayIcon(QStringList *log, bool available = true)
        : m_log(log)
        , available(available)
    {
    }

    bool isAvailable() const override { return available; }
    void setIcon(const QString &path) override;
    void setToolTip(const QString &text) override { toolTip = text; }
    void setContextMenu(const QList<TrayMenuItem> &items) override { menu = items; }
    void popUpContextMenu() override { m_log->append(QStringLiteral("popup")); }
    void destroy() override { m_log->append(QStringLiteral("tray destroyed")); }

    // The id of the menu entry with this key; 0 when none.
    int idOf(const QString &key) const;
    // Sends the id as a real click would. A key that is not in the menu sends 0.
    void clickMenu(const QString &key) { emit menuItemClicked(idOf(key)); }

    QString icon;
    // Holds repeated paths too, so a blinking icon can be followed step by step.
    QStringList iconHistory;
    QString toolTip;
    QList<TrayMenuItem> menu;

private:
    QStringList *m_log;

public:
    bool available;
};
