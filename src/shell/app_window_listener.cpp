/*
 * Drives the main window from start-up to exit, together with its tray icon and the icon's blink.
 * init() connects the window manager's close and focus signals, and size requests made before the
 * window is ready wait in m_readyActions until onReady() runs them in order. A close request
 * hides, minimises or ends the application depending on the login, while focus stops the blink and
 * reloads the open chat. m_tray is null before initTray() and after removeTray(), so the icon
 * methods do nothing then.
 */
#include "shell/app_window_listener.h"

#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/startup_log.h"
#include "foundation/ui.h"
#include "foundation/widget_notify.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "shell/page_frame.h"
#include "shell/qt_tray_icon.h"
#include "shell/qt_window_manager.h"

#include <QDebug>
#include <QTimer>
#include <QVBoxLayout>

const QString AppWindowListener::trayIconPath = QStringLiteral(":/assets/images/favicon.ico");
const QString AppWindowListener::trayIconNullPath
    = QStringLiteral(":/assets/images/favicon_null.ico");

namespace {

// The counter runs on across menus, so a rebuilt menu never reuses an id: the first one gets 1 to
// 6, separators included, and the next 7 to 12.
int nextMenuItemId()
{
    static int id = 0;
    return ++id;
}

// One entry of the start-up log beside the executable; a failed write is dropped.
void appendStartupLog(const QString &message)
{
    StartupLog::write(message);
}

} // namespace

AppWindowListener::AppWindowListener(
    std::unique_ptr<WindowManager> windowManager, TrayFactory trayFactory, QObject *parent)
    : QObject(parent)
    , m_windowManager(std::move(windowManager))
    , m_trayFactory(std::move(trayFactory))
    , m_startupLog(appendStartupLog)
    , m_openRoute([](const QString &path) { AppRouter::navigateTo(path); })
    , m_beforeExit([] {
        // A timeout is only logged; the exit goes on. The limit is read at that moment, not when
        // the controller is made.
        if (!ImDb::shutdown(storeDrainTimeout))
            qWarning().noquote() << "[window] database still busy at exit";
    })
{
}

AppWindowListener::~AppWindowListener() = default;

namespace {
AppWindowListener *s_testInstance = nullptr;
}

void AppWindowListener::setInstanceForTests(AppWindowListener *listener)
{
    s_testInstance = listener;
}

AppWindowListener &AppWindowListener::getInstance()
{
    // Tested before the static below, so with a test instance set the real window manager is not
    // created.
    if (s_testInstance)
        return *s_testInstance;
    static auto *instance = new AppWindowListener(std::make_unique<QtWindowManager>(),
        [] { return std::unique_ptr<TrayIcon>(std::make_unique<QtTrayIcon>()); });
    return *instance;
}

void AppWindowListener::init()
{
    m_windowManager->ensureInitialized();
    m_windowManager->setPreventClose(true);
    // init() may run again; without this flag the signals would be connected twice and each close
    // handled twice.
    if (!m_initialized) {
        m_initialized = true;
        connect(m_windowManager.get(), &WindowManager::closeRequested, this,
            &AppWindowListener::onWindowClose);
        connect(m_windowManager.get(), &WindowManager::focused, this,
            &AppWindowListener::onWindowFocus);
    }
    // The callback may come after this controller is gone, hence the guarded pointer.
    m_windowManager->waitUntilReadyToShow([self = QPointer(this)] {
        if (self)
            self->onReady();
    });
}

void AppWindowListener::onReady()
{
    // A second ready callback, such as one from a repeated init(), must not run the start-up steps
    // again.
    if (m_isReady)
        return;
    m_isReady = true;
    // Actions asked for from here on see isReady and run at once.
    const auto queued = m_readyActions;
    // The loop walks the copy, so the list can be emptied first and an action that reads
    // queuedActionCount() gets 0.
    m_readyActions.clear();
    for (const auto &action : queued)
        action();
    if (m_startupLog)
        m_startupLog(QStringLiteral("window ready to show"));
}

bool AppWindowListener::whenReady(std::function<void()> action)
{
    if (!m_isReady) {
        m_readyActions.append(std::move(action));
        return false;
    }
    action();
    return true;
}

void AppWindowListener::showWhenReady()
{
    whenReady([this] { showWindow(); });
}

void AppWindowListener::showWindow()
{
    // From here on center() does nothing. Nothing waits for readiness in this method;
    // showWhenReady() is the one that does.
    m_shown = true;
    m_windowManager->show();
    Global::appVisible = true;
}

void AppWindowListener::setContentView(QWidget *view)
{
    QWidget *w = m_windowManager->window();
    if (!w || !view)
        return;
    // The layout is made once. A second view is added beside the first in the same layout and does
    // not replace it.
    if (!w->layout()) {
        PageFrame::bareColumn(w);
    }
    w->layout()->addWidget(view);
}

void AppWindowListener::setDefaultWindowSize()
{
    whenReady([this] {
        // The login, register and password sizes turn resizing off, so it has to be turned on
        // again here.
        m_windowManager->setResizable(true);
        m_windowManager->setMinimumSize(defaultMinimumSize);
        size(defaultSize);
        center();
    });
}

void AppWindowListener::setLoginWindowSize()
{
    whenReady([this] {
        m_windowManager->setResizable(false);
        size(loginSize);
        center();
    });
}

void AppWindowListener::setRegisterWindowSize()
{
    whenReady([this] {
        m_windowManager->setResizable(false);
        size(registerSize);
        center();
    });
}

void AppWindowListener::setFindPasswordWindowSize()
{
    whenReady([this] {
        size(findPasswordSize);
        m_windowManager->setResizable(false);
        center();
    });
}

void AppWindowListener::size(QSize s)
{
    m_windowManager->setSize(s);
}

void AppWindowListener::center()
{
    // Only the first placement: from then on a change of size keeps the window's place (the
    // window manager's setSize), so signing in and out does not throw it back to the middle.
    if (!m_shown)
        m_windowManager->center();
}

void AppWindowListener::onWindowClose()
{
    if (m_windowManager->isPreventClose())
        closeWindow();
}

void AppWindowListener::closeWindow()
{
    if (Global::isLogin()) {
        // Signed in: the session, the socket and the tray icon stay.
        if (!m_tray || !m_tray->isAvailable()) {
            // Without a tray host nothing could bring a hidden window back.
            m_windowManager->minimize();
        } else {
            m_windowManager->hide();
        }
        // A minimised window counts as not visible too; showWindow() sets the flag back.
        Global::appVisible = false;
        return;
    }
    endApplication();
}

void AppWindowListener::endApplication()
{
    // The last batch of the database worker must reach the disk before the process goes.
    if (m_beforeExit)
        m_beforeExit();
    // Hidden only after the drain, so the window stays on screen while the database finishes, by
    // default for up to 3000 ms.
    m_windowManager->hide();
    m_windowManager->destroy();
}

namespace {
// Runs detached from the focus event, so it reports its own failure.
QCoro::Task<> reloadTopChat(QVariantMap chat)
{
    try {
        // `chat` is a by-value parameter and lives in the coroutine's frame, so it remains valid
        // after onWindowFocus() has returned.
        co_await ChatLogic::queryLastMessage(std::move(chat));
    } catch (const std::exception &e) {
        qWarning("[window] reloading the open chat failed: %s", e.what());
    } catch (...) {
        qWarning("[window] reloading the open chat failed");
    }
}
} // namespace

void AppWindowListener::onWindowFocus()
{
    // Also puts the normal icon back, so by the time focusGained is emitted the blink is over.
    cancelFlickerTray();
    NotificationController::resetBadgeCounter();
    // Messages stored while the window was away reach the chat page on top.
    const QVariantMap chat = ChatLogic::getLastChatInfo();
    if (!chat.isEmpty())
        QCoro::connect(reloadTopChat(chat), this, [] {});
    // Does not wait for the reload, which may still be running when listeners are called.
    emit focusGained();
}

bool AppWindowListener::isFlickering() const
{
    return m_flickerTimer && m_flickerTimer->isActive();
}

// Labels are translated while the menu is built. After a change of language they stay as they are
// until removeTray() and initTray() build it again.
QList<TrayMenuItem> AppWindowListener::buildMenu()
{
    auto entry = [](const char *key, const char *label, std::function<void()> action) {
        TrayMenuItem item;
        item.key = QString::fromLatin1(key);
        item.label = lg(QString::fromLatin1(label));
        item.id = nextMenuItemId();
        item.action = std::move(action);
        return item;
    };
    auto separator = [] {
        TrayMenuItem item;
        // Separators take an id like the entries but carry no action, and the click handler passes
        // over them.
        item.separator = true;
        item.enabled = false;
        item.id = nextMenuItemId();
        return item;
    };
    return {
        entry("my", "My Info", [this] { showMyInfo(); }),
        entry("settings", "Settings", [this] { showSettings(); }),
        separator(),
        entry("show", "Show App", [this] { showWindow(); }),
        separator(),
        entry("exit", "Exit App", [this] { exit(); }),
    };
}

void AppWindowListener::initTray()
{
    // Repeated calls change nothing until removeTray() clears the flag.
    if (m_trayInitialized)
        return;
    m_trayInitialized = true;
    if (!m_tray)
        m_tray = m_trayFactory();
    setTrayIcon();
    TrayIcon *tray = m_tray.get();
    connect(tray, &TrayIcon::leftButtonDown, this, [this] { showWindow(); });
    connect(tray, &TrayIcon::rightButtonDown, this, [this] {
        if (m_tray)
            m_tray->popUpContextMenu();
    });
    // The tray reports only an id, which is looked up in m_menu; an id that is not there is
    // ignored.
    connect(tray, &TrayIcon::menuItemClicked, this, [this](int id) {
        for (const auto &item : std::as_const(m_menu)) {
            if (item.id == id && !item.separator && item.action) {
                // The action may rebuild or remove the tray; keep our own copy.
                const auto action = item.action;
                action();
                return;
            }
        }
    });
    m_tray->setToolTip(lg(QStringLiteral("Corvalin")));
    // Kept as a member because the click handler needs the same ids that the tray was given.
    m_menu = buildMenu();
    m_tray->setContextMenu(m_menu);
}

void AppWindowListener::removeTray()
{
    // A blink left running would tick on a tray that is gone.
    if (m_flickerTimer)
        m_flickerTimer->stop();
    if (m_tray) {
        // Disconnected first, so nothing the tray emits while being destroyed reaches this
        // controller.
        disconnect(m_tray.get(), nullptr, this, nullptr);
        m_tray->destroy();
        m_tray.reset();
    }
    m_menu.clear();
    // Reset by hand, since no setTrayIcon() follows to do it.
    m_trayIconNull = false;
    m_trayInitialized = false;
}

void AppWindowListener::flickerTray()
{
    // Starts from a known state, so a second call during a blink begins a fresh cycle with the
    // blank icon. At 500 ms the icon is blank at 0, normal at 500 and blank again at 1000.
    cancelFlickerTray();
    if (!m_tray)
        return;
    setTrayIconNull();
    // One timer for the life of the controller: a new blink restarts it, never adds one.
    if (!m_flickerTimer) {
        m_flickerTimer = new QTimer(this);
        connect(m_flickerTimer, &QTimer::timeout, this, [this] {
            if (m_trayIconNull)
                setTrayIcon();
            else
                setTrayIconNull();
        });
    }
    // Read at each start, so a changed flickerInterval applies from the next blink.
    m_flickerTimer->setInterval(flickerInterval);
    m_flickerTimer->start();
}

void AppWindowListener::cancelFlickerTray()
{
    if (m_flickerTimer)
        m_flickerTimer->stop();
    // Needed because the timer may have stopped in the blank phase, which would leave the tray
    // icon invisible.
    setTrayIcon();
}

void AppWindowListener::setTrayIcon()
{
    if (!m_tray)
        return;
    m_tray->setIcon(trayIconPath);
    m_trayIconNull = false;
}

void AppWindowListener::setTrayIconNull()
{
    if (!m_tray)
        return;
    m_tray->setIcon(trayIconNullPath);
    m_trayIconNull = true;
}

void AppWindowListener::openRoute(const QString &path)
{
    // With an empty opener the tray entries still show the window but open no page.
    if (m_openRoute)
        m_openRoute(path);
}

void AppWindowListener::showMyInfo()
{
    // Shown first, because the window may be hidden in the tray and the page would open unseen.
    showWindow();
    openRoute(QStringLiteral("/pages/myinfo"));
}

void AppWindowListener::showSettings()
{
    showWindow();
    openRoute(QStringLiteral("/pages/my"));
}

void AppWindowListener::exit()
{
    // Once confirmed, this ends the application even while signed in, where closing the window
    // would only hide or minimise it. The answer can come after the controller is gone, so the
    // pointer is checked.
    UI::confirm(lg(QStringLiteral("Are you sure to exit the app?")), [self = QPointer(this)] {
        if (self)
            self->endApplication();
    });
    // The dialog must be seen.
    showWindow();
}
