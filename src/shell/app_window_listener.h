// The one controller of the main window and of its tray icon.
#pragma once

#include "shell/window_platform.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

class QTimer;

class AppWindowListener : public QObject {
    Q_OBJECT
public:
    using TrayFactory = std::function<std::unique_ptr<TrayIcon>()>;

    // Each phase of the tray blink; tests shorten it.
    static inline std::chrono::milliseconds flickerInterval { 500 };
    // How long the end of the application waits for the database to write what it was given.
    static inline std::chrono::milliseconds storeDrainTimeout { 3000 };
    static const QString trayIconPath; // the normal icon
    static const QString trayIconNullPath; // the blank icon of the blink

    static constexpr QSize defaultSize { 950, 680 };
    static constexpr QSize defaultMinimumSize { 800, 600 };
    static constexpr QSize loginSize { 500, 500 };
    static constexpr QSize registerSize { 500, 800 };
    static constexpr QSize findPasswordSize { 500, 700 };

    AppWindowListener(std::unique_ptr<WindowManager> windowManager, TrayFactory trayFactory,
        QObject *parent = nullptr);
    ~AppWindowListener() override;

    // The process-wide controller over the real window and tray, made on first use.
    static AppWindowListener &getInstance();
    // Puts another controller (over fakes) in the real one's place; null restores the real one.
    static void setInstanceForTests(AppWindowListener *listener);

    // Start-up: close prevented, events listened to, the window made ready while hidden.
    void init();
    // Shows the window now when it is ready, else as soon as it becomes ready.
    void showWhenReady();
    void showWindow();
    // Puts the root view into the window, filling it.
    void setContentView(QWidget *view);

    void setDefaultWindowSize();
    void setLoginWindowSize();
    void setRegisterWindowSize();
    void setFindPasswordWindowSize();
    void size(QSize s);
    // Centres the window until it is first shown; from then on it keeps its place.
    void center();

    // Hides to the tray while signed in (minimises when no tray icon can be seen); ends the
    // application otherwise.
    void closeWindow();

    void initTray();
    void removeTray();
    void flickerTray();
    void cancelFlickerTray();
    void setTrayIcon();
    void setTrayIconNull();

    // Tray menu actions.
    void showMyInfo();
    void showSettings();
    void exit();

    bool isReady() const { return m_isReady; }
    bool trayInitialized() const { return m_trayInitialized; }
    bool trayIconNull() const { return m_trayIconNull; }
    bool isFlickering() const;
    int queuedActionCount() const { return int(m_readyActions.size()); }
    WindowManager &windowManager() { return *m_windowManager; }
    TrayIcon *tray() const { return m_tray.get(); }
    const QList<TrayMenuItem> &trayMenu() const { return m_menu; }

    // Seams: where "window ready to show" is logged, how the tray entries open their pages (the
    // router by default), and what must finish before the process ends (the user's database).
    void setStartupLog(std::function<void(const QString &)> write)
    {
        m_startupLog = std::move(write);
    }
    void setRouteOpener(std::function<void(const QString &)> open)
    {
        m_openRoute = std::move(open);
    }
    void setBeforeExit(std::function<void()> drain) { m_beforeExit = std::move(drain); }

signals:
    // The window got the focus (after the blink stopped): an open chat reloads its newest messages.
    void focusGained();

private:
    void onWindowClose();
    void onWindowFocus();
    void onReady();
    // Runs `action` now when the window is ready, else queues it; returns whether it ran.
    bool whenReady(std::function<void()> action);
    void openRoute(const QString &path);
    void endApplication();
    QList<TrayMenuItem> buildMenu();

    std::unique_ptr<WindowManager> m_windowManager;
    TrayFactory m_trayFactory;
    std::unique_ptr<TrayIcon> m_tray;
    QList<TrayMenuItem> m_menu;
    QList<std::function<void()>> m_readyActions;
    QPointer<QTimer> m_flickerTimer;
    bool m_isReady = false;
    bool m_trayInitialized = false;
    bool m_trayIconNull = false;
    bool m_initialized = false;
    bool m_shown = false; // the window has been shown once

    std::function<void(const QString &)> m_startupLog;
    std::function<void(const QString &)> m_openRoute;
    std::function<void()> m_beforeExit;
};
