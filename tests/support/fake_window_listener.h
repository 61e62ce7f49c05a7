// The process's window controller over a fake window manager and tray, in place of the real one
// for the life of the fixture.
#pragma once

#include "shell/app_window_listener.h"
#include "support/fake_shell_platform.h"

#include <QStringList>
#include <memory>

class FakeWindowListener {
public:
    // `ready`: the window manager reports the window ready at once.
    explicit FakeWindowListener(bool ready = true);
    ~FakeWindowListener();
    FakeWindowListener(const FakeWindowListener &) = delete;
    FakeWindowListener &operator=(const FakeWindowListener &) = delete;

    AppWindowListener &listener() { return *m_listener; }
    FakeWindowManager &wm() { return *m_wm; }
    // The tray the listener made last (null before the first).
    FakeTrayIcon *tray() const { return m_tray; }
    int traysMade() const { return m_traysMade; }
    // Every window and tray call, in order ("size 950x680", "hide", "tray destroyed", ...).
    QStringList log;

private:
    FakeWindowManager *m_wm = nullptr;
    FakeTrayIcon *m_tray = nullptr;
    int m_traysMade = 0;
    std::unique_ptr<AppWindowListener> m_listener;
};
