// The main window and tray controller, through fakes of the window manager and the tray, and the
// real frameless window.
#include "foundation/global.h"
#include "foundation/ui.h"
#include "messaging/db/im_db.h"
#include "shell/app_window_listener.h"
#include "shell/qt_window_manager.h"
#include "support/fake_shell_platform.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QFile>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <sqlite3.h>

namespace {

// Keeps the last confirm so a test can answer it.
class ConfirmUi final : public UiBackend {
public:
    void confirm(
        const QString &message, std::function<void()> onConfirm, const ConfirmOptions &) override
    {
        messages.append(message);
        // The callback is kept and not run: a test confirms by calling it and cancels by leaving
        // it alone. A newer request replaces an older one.
        pendingConfirm = std::move(onConfirm);
    }
    void closeDialog() override { }
    // The coroutine replies finish at once, so code that awaits a dialog carries on without a
    // user.
    QCoro::Task<> showActionSheet(QList<ActionSheetItem>, QString) override { co_return; }
    QCoro::Task<QVariant> fullScreenPopup(QWidget *, bool) override { co_return QVariant(); }
    QCoro::Task<> widgetPopup(QWidget *, bool) override { co_return; }
    void closePopup(QWidget *, const QVariant &) override { }
    void toast(const QString &) override { }
    void showLoading(const QString &) override { }
    void hideLoading() override { }

    QStringList messages;
    // Empty until something asks. Calling it while empty throws, so a test must first bring about
    // a confirm.
    std::function<void()> pendingConfirm;
};

// A user name in the user info is what makes the application count as signed in here; signOut()
// takes it away again.
void signIn()
{
    Global::userInfo().set({ { QStringLiteral("username"), QStringLiteral("neo") } });
}
void signOut()
{
    Global::userInfo().set({});
}

} // namespace

// Checks the listener between the application and its window and tray. The fakes and the hooks
// write each step into one shared log, so a test can compare the order of steps across all of
// them, such as draining the store before the window is destroyed. Most tests call makeReady(),
// trigger an event and compare the log; the last two use the real window manager and look at the
// widget itself.
class TestAppWindow : public QObject {
    Q_OBJECT

    QStringList log;
    // Owned by the listener and valid as long as it is. The same holds for tray, which also ends
    // earlier when the tray is removed.
    FakeWindowManager *wm = nullptr;
    FakeTrayIcon *tray = nullptr; // the last tray the factory made
    int traysMade = 0;
    std::unique_ptr<AppWindowListener> listener;
    ConfirmUi ui;

    // Builds a fresh listener around a fake window manager. The tray does not exist yet: the
    // factory runs when initTray() is called, and from then on tray points to the new one.
    // trayAvailable decides whether that tray claims to be visible to the user.
    void makeListener(bool trayAvailable = true)
    {
        log.clear();
        traysMade = 0;
        auto fakeWm = std::make_unique<FakeWindowManager>(&log);
        // Taken before the move, since the unique_ptr is empty afterwards.
        wm = fakeWm.get();
        listener = std::make_unique<AppWindowListener>(std::move(fakeWm), [this, trayAvailable] {
            auto t = std::make_unique<FakeTrayIcon>(&log, trayAvailable);
            tray = t.get();
            ++traysMade;
            return std::unique_ptr<TrayIcon>(std::move(t));
        });
        listener->setStartupLog(
            [this](const QString &m) { log.append(QStringLiteral("log ") + m); });
        // Stands in for draining the real store, so its place in the exit sequence shows up in the
        // log. exitDrainsAndClosesTheStore() leaves the hook unset and gets the real one.
        listener->setBeforeExit([this] { log.append(QStringLiteral("drain store")); });
        listener->setRouteOpener(
            [this](const QString &p) { log.append(QStringLiteral("open ") + p); });
    }

    // Brings the listener to the state in which calls act at once instead of being queued, then
    // drops the start-up entries so that a test sees just its own steps.
    void makeReady()
    {
        listener->init();
        wm->becomeReady();
        log.clear();
    }

private slots:
    void init()
    {
        UI::install(&ui);
        ui.messages.clear();
        ui.pendingConfirm = nullptr;
        // Global state outlives the listener, so visibility and sign-in are reset by hand before
        // each test.
        Global::appVisible = false;
        signOut();
        makeListener();
    }
    void cleanup()
    {
        // The listener goes first, while the UI backend it may use is still installed.
        listener.reset();
        UI::install(nullptr);
        // The interval is static. It is put back here and not in the tests, because a failed check
        // leaves a test function early.
        AppWindowListener::flickerInterval = std::chrono::milliseconds(500);
    }

    // First, while nothing else has loaded images: the real window gets its icon without loading
    // any image format plugin, which would cost every start-up.
    void windowIconLoadsNoImagePlugin()
    {
        QtWindowManager real;
        real.ensureInitialized();
        QVERIFY(!real.window()->windowIcon().isNull());
        QVERIFY(!real.window()->windowIcon().availableSizes().isEmpty());
        // Drawn at the full size the window system asks for, from the picture read again.
        const QImage icon = real.window()->windowIcon().pixmap(QSize(256, 256), 1.0).toImage();
        // QIcon may hand back a smaller pixmap than it was asked for, so the size is checked; the
        // opaque centre pixel shows that something was really drawn.
        QCOMPARE(icon.size(), QSize(256, 256));
        QVERIFY(icon.pixelColor(128, 128).alpha() > 0);
#ifdef Q_OS_LINUX
        // Linux lists the libraries mapped into the process here, and Qt keeps its image plugins
        // in a directory named imageformats.
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY(!maps.readAll().contains("/imageformats/"));
#endif
    }

    void readyGatingRunsQueuedActionsInOrderThenLogs()
    {
        listener->init();
        QVERIFY(wm->preventClose);
        listener->setDefaultWindowSize();
        listener->showWhenReady();
        listener->setLoginWindowSize();
        // None of the three calls has reached the window manager yet; they wait in the queue.
        QCOMPARE(log, QStringList { QStringLiteral("init") });
        QCOMPARE(listener->queuedActionCount(), 3);
        QVERIFY(!Global::appVisible);

        wm->becomeReady();
        // The queue runs in call order, and the ready entry is written after it. The login size
        // comes after show and therefore has no center step: a window already shown is not centred
        // again. Run before showing, as in sizeSteps(), the same call does centre it.
        QCOMPARE(log,
            (QStringList { "init", "resizable on", "minimum 800x600", "size 950x680", "center",
                "show", "resizable off", "size 500x500", "log window ready to show" }));
        QVERIFY(listener->isReady());
        QCOMPARE(listener->queuedActionCount(), 0);
        QVERIFY(Global::appVisible);

        // From now on nothing waits.
        log.clear();
        listener->showWhenReady();
        QCOMPARE(log, QStringList { QStringLiteral("show") });
    }

    // The order within a row matters, as the whole log is compared. The main window sets its
    // minimum before its size. Find password sets the size before locking it, whereas login and
    // register lock first.
    void sizeSteps_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("main") << 0
                              << QStringList { "resizable on", "minimum 800x600", "size 950x680",
                                     "center" };
        QTest::newRow("login") << 1 << QStringList { "resizable off", "size 500x500", "center" };
        QTest::newRow("register") << 2 << QStringList { "resizable off", "size 500x800", "center" };
        QTest::newRow("find password")
            << 3 << QStringList { "size 500x700", "resizable off", "center" };
    }
    void sizeSteps()
    {
        QFETCH(int, which);
        QFETCH(QStringList, steps);
        // The window is ready but not yet shown, which is why each row ends with center.
        makeReady();
        switch (which) {
        case 0:
            listener->setDefaultWindowSize();
            break;
        case 1:
            listener->setLoginWindowSize();
            break;
        case 2:
            listener->setRegisterWindowSize();
            break;
        default:
            listener->setFindPasswordWindowSize();
            break;
        }
        QCOMPARE(log, steps);
    }

    void closeWhileSignedInHidesAndTrayBringsItBack()
    {
        makeReady();
        signIn();
        listener->initTray();
        listener->showWindow();
        log.clear();

        // init() has turned preventClose on, so the request reaches the listener, which hides the
        // window because someone is signed in and the tray can bring it back.
        wm->requestClose();
        QCOMPARE(log, QStringList { QStringLiteral("hide") });
        QVERIFY(!wm->visible);
        QVERIFY(!Global::appVisible);
        QVERIFY(listener->trayInitialized());
        QVERIFY(Global::isLogin());

        log.clear();
        emit tray->leftButtonDown();
        QCOMPARE(log, QStringList { QStringLiteral("show") });
        QVERIFY(Global::appVisible);

        // Hides the window a second time, so that the menu entry is tested from the same state as
        // the click on the icon.
        wm->requestClose();
        log.clear();
        tray->clickMenu(QStringLiteral("show"));
        QCOMPARE(log, QStringList { QStringLiteral("show") });
        QVERIFY(wm->visible);
    }

    void closeWhileSignedOutEndsAfterDrainingTheStore()
    {
        makeReady();
        wm->requestClose();
        // The store is drained while the application is still whole; once the window is destroyed
        // it would be too late.
        QCOMPARE(log, (QStringList { "drain store", "hide", "destroy" }));
    }

    // Writes given to the database just before the end still reach the file.
    void exitDrainsAndClosesTheStore()
    {
        TestDb::useScratch(QStringLiteral("window_exit"));
        TestDb::signInAs(7);
        QCoro::waitFor(ImDb::open());
        const QString path = ImDb::initDatabase();
        std::vector<QCoro::Task<std::optional<qint64>>> pending;
        // None of the 200 inserts is awaited before the close, so they may still be under way when
        // the exit begins.
        for (int i = 0; i < 200; ++i)
            pending.push_back(ImDb::insert(QStringLiteral("contact"),
                { { QStringLiteral("user_id"), QString::number(i) },
                    { QStringLiteral("name"), QStringLiteral("n") } }));

        auto fakeWm = std::make_unique<FakeWindowManager>(&log);
        FakeWindowManager *w = fakeWm.get();
        // A separate listener without a beforeExit hook, so the built-in draining runs and the log
        // below has no "drain store". The factory may return null because no tray is asked for.
        AppWindowListener real(std::move(fakeWm), [] { return std::unique_ptr<TrayIcon>(); });
        real.setStartupLog([](const QString &) {});
        real.init();
        w->becomeReady();
        log.clear();
        w->requestClose(); // nobody signed in: the application ends
        QCOMPARE(log, (QStringList { "hide", "destroy" }));

        // Reads the file through a plain SQLite connection and not through ImDb, so that rows
        // count just when they have really been written.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2(
                     QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        QCOMPARE(
            sqlite3_prepare_v2(db, "SELECT count(*) FROM contact", -1, &st, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        const int rows = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        // Compared after the handle is closed, since a failed QCOMPARE returns from the function
        // at once.
        QCOMPARE(rows, 200);
        // The rows are on disk, but the waiting coroutines resume through the event loop, so they
        // get time to finish before the vector goes away.
        QTRY_VERIFY(
            std::all_of(pending.begin(), pending.end(), [](auto &t) { return t.isReady(); }));
    }

    // With preventClose off the listener leaves the close request alone: no hide, no minimise and
    // no exit.
    void closeEventIgnoredWithoutPreventClose()
    {
        makeReady();
        wm->preventClose = false;
        wm->requestClose();
        QVERIFY(log.isEmpty());
    }

    // Without a tray icon that can be seen, nothing could bring a hidden window back.
    void closeWithoutTrayMinimises_data()
    {
        QTest::addColumn<bool>("trayBuilt");
        // true means that initTray() was called but the tray reports itself as not available;
        // false means that it was not called at all. Both must lead to minimising.
        QTest::newRow("no tray host") << true;
        QTest::newRow("no tray built yet") << false;
    }
    void closeWithoutTrayMinimises()
    {
        QFETCH(bool, trayBuilt);
        // Replaces the listener that init() made, as the factory there builds trays that are
        // available.
        makeListener(false);
        makeReady();
        signIn();
        if (trayBuilt)
            listener->initTray();
        log.clear();
        wm->requestClose();
        QCOMPARE(log, QStringList { QStringLiteral("minimize") });
        // A minimised window counts as not visible, just like a hidden one.
        QVERIFY(!Global::appVisible);
    }

    void trayMenuTooltipAndEvents()
    {
        makeReady();
        signIn();
        listener->initTray();
        listener->initTray(); // once per signed-in period
        QCOMPARE(traysMade, 1);
        QCOMPARE(tray->icon, AppWindowListener::trayIconPath);
        QCOMPARE(tray->toolTip, QStringLiteral("Corvalin"));

        QStringList shape;
        QSet<int> ids;
        for (const auto &item : tray->menu) {
            // One line per entry, a dash for a separator and key=label otherwise, so order and
            // texts can be compared together.
            shape << (item.separator ? QStringLiteral("-")
                                     : item.key + QLatin1Char('=') + item.label);
            QCOMPARE(item.enabled, !item.separator);
            ids.insert(item.id);
        }
        QCOMPARE(shape,
            (QStringList {
                "my=My Info", "settings=Settings", "-", "show=Show App", "-", "exit=Exit App" }));
        // Separators have ids of their own too: six entries, six different ids, none of them 0.
        QCOMPARE(ids.size(), 6);
        QVERIFY(!ids.contains(0));

        log.clear();
        // Pressing the right button opens the menu. The two release events must do nothing, or one
        // click would act twice.
        emit tray->rightButtonDown();
        emit tray->rightButtonUp();
        emit tray->leftButtonUp();
        QCOMPARE(log, QStringList { QStringLiteral("popup") });

        log.clear();
        // An id that belongs to no entry is ignored.
        emit tray->menuItemClicked(-42);
        QVERIFY(log.isEmpty());

        tray->clickMenu(QStringLiteral("my"));
        tray->clickMenu(QStringLiteral("settings"));
        // The window is shown before the page is opened, so the page does not open behind a hidden
        // window.
        QCOMPARE(log, (QStringList { "show", "open /pages/myinfo", "show", "open /pages/my" }));
    }

    void exitAsksFirst()
    {
        makeReady();
        signIn();
        listener->initTray();
        log.clear();
        tray->clickMenu(QStringLiteral("exit"));
        QCOMPARE(ui.messages, QStringList { QStringLiteral("Are you sure to exit the app?") });
        QCOMPARE(log, QStringList { QStringLiteral("show") }); // so that the dialog is seen

        // Cancel: the confirm callback never runs and the app stays.
        ui.pendingConfirm = nullptr;
        QVERIFY(!log.contains(QStringLiteral("destroy")));

        tray->clickMenu(QStringLiteral("exit"));
        log.clear();
        ui.pendingConfirm();
        // A confirmed exit takes the same steps as closing while signed out.
        QCOMPARE(log, (QStringList { "drain store", "hide", "destroy" }));
    }

    void blinkKeepsOneTimerAndFocusStopsIt()
    {
        // Set before blinking starts, as a timer takes its interval when it is started.
        AppWindowListener::flickerInterval = std::chrono::milliseconds(20);
        makeReady();
        signIn();
        listener->initTray();
        // Emptied so that the positions used below count from the first flickerTray() call.
        tray->iconHistory.clear();

        listener->flickerTray();
        listener->flickerTray();
        const auto timers = listener->findChildren<QTimer *>();
        // A second call must not add a second timer, or the icon would change at the wrong pace
        // and one timer would go on after the other is stopped.
        QCOMPARE(
            std::count_if(timers.begin(), timers.end(), [](QTimer *t) { return t->isActive(); }),
            1);
        QVERIFY(listener->isFlickering());
        QCOMPARE(tray->icon, AppWindowListener::trayIconNullPath);
        QVERIFY(listener->trayIconNull());

        // blank → normal → blank ...
        QTRY_VERIFY(tray->iconHistory.size() >= 7);
        // Takes entries 3 to 6, hence the wait for at least seven. The first three come from the
        // two calls at the start and are not compared.
        const QStringList h = tray->iconHistory.mid(3, 4);
        QCOMPARE(h.at(0), AppWindowListener::trayIconNullPath);
        QCOMPARE(h.at(1), AppWindowListener::trayIconPath);
        QCOMPARE(h.at(2), AppWindowListener::trayIconNullPath);
        QCOMPARE(h.at(3), AppWindowListener::trayIconPath);

        int focused = 0;
        connect(listener.get(), &AppWindowListener::focusGained, this, [&] { ++focused; });
        wm->focus();
        QCOMPARE(focused, 1);
        QVERIFY(!listener->isFlickering());
        QCOMPARE(tray->icon, AppWindowListener::trayIconPath);
        QVERIFY(!listener->trayIconNull());
        const auto settled = tray->iconHistory.size();
        // 80 ms are four blink intervals, so a timer still running would have added to the
        // history.
        QTest::qWait(80);
        QCOMPARE(tray->iconHistory.size(), settled);

        // Focus with nothing blinking only sets the normal icon again.
        wm->focus();
        QCOMPARE(tray->icon, AppWindowListener::trayIconPath);
    }

    void trayComesBackAfterLogoutAndNewSignIn()
    {
        AppWindowListener::flickerInterval = std::chrono::milliseconds(20);
        makeReady();
        signIn();
        listener->initTray();
        listener->flickerTray();
        FakeTrayIcon *first = tray;
        // Removed in the middle of blinking: the timer has to stop with the tray, or its next tick
        // would reach an icon that no longer exists.
        listener->removeTray();
        QVERIFY(log.contains(QStringLiteral("tray destroyed")));
        QVERIFY(!listener->trayInitialized());
        QVERIFY(!listener->isFlickering());
        QVERIFY(!listener->tray());
        Q_UNUSED(first);

        // Builds a new tray although initTray() has run before, because the removal reset the
        // once-only state. The click at the end shows that the new tray is connected as well.
        listener->initTray();
        QCOMPARE(traysMade, 2);
        QCOMPARE(tray->toolTip, QStringLiteral("Corvalin"));
        QCOMPARE(tray->menu.size(), 6);
        wm->requestClose();
        log.clear();
        emit tray->leftButtonDown();
        QCOMPARE(log, QStringList { QStringLiteral("show") });
    }

    // The real frameless window: hidden until ready, hides on close while signed in, comes back.
    void realWindowHidesOnCloseAndComesBack()
    {
        auto qtWm = std::make_unique<QtWindowManager>();
        QtWindowManager *real = qtWm.get();
        // Declared before the listener, whose factory holds it by reference, so it is still there
        // when the listener is destroyed.
        FakeTrayIcon *fakeTray = nullptr;
        AppWindowListener windowListener(std::move(qtWm), [&] {
            auto t = std::make_unique<FakeTrayIcon>(&log);
            fakeTray = t.get();
            return std::unique_ptr<TrayIcon>(std::move(t));
        });
        windowListener.setStartupLog([](const QString &) {});
        windowListener.init();
        QWidget *w = real->window();
        QVERIFY(w);
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        auto *content = new QLabel(QStringLiteral("Corvalin"));
        content->setAlignment(Qt::AlignCenter);
        content->setStyleSheet(QStringLiteral("background: #F6F6F6; font-size: 24px;"));
        windowListener.setContentView(content);
        // Called before the window is ready, so both the size and the show wait in the queue and
        // the window stays hidden.
        windowListener.setDefaultWindowSize();
        windowListener.showWhenReady();
        QVERIFY(!w->isVisible());
        // Readiness is reported through the event loop, so it must be awaited.
        QTRY_VERIFY(windowListener.isReady());
        QVERIFY(w->isVisible());
        QCOMPARE(w->size(), QSize(950, 680));
        QCOMPARE(w->minimumSize(), QSize(800, 600));
        TestUtil::grab(w, QStringLiteral("app_window_main"));

        signIn();
        windowListener.initTray();
        // QWidget::close() returns false when the close event was ignored, which is how the
        // listener keeps the window alive.
        QVERIFY(!w->close()); // the close is turned into a hide
        QVERIFY(!w->isVisible());
        QVERIFY(!Global::appVisible);

        fakeTray->clickMenu(QStringLiteral("show"));
        QVERIFY(w->isVisible());
        QVERIFY(Global::appVisible);

        windowListener.setLoginWindowSize();
        QCOMPARE(w->size(), QSize(500, 500));
        // Equal minimum and maximum sizes are what makes the login window fixed. The main size
        // must lift this again, or the window would stay at 500x500.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        windowListener.setDefaultWindowSize();
        QCOMPARE(w->size(), QSize(950, 680));
        QCOMPARE(w->minimumSize(), QSize(800, 600));
        w->hide();
    }

    // Centred once, at start-up; signing in and out (a new size each) leaves the window where
    // the user put it, its centre kept, and on the screen.
    void realWindowKeepsItsPlace()
    {
        AppWindowListener windowListener(std::make_unique<QtWindowManager>(),
            [this] { return std::unique_ptr<TrayIcon>(std::make_unique<FakeTrayIcon>(&log)); });
        windowListener.setStartupLog([](const QString &) {});
        windowListener.init();
        QWidget *w = windowListener.windowManager().window();
        windowListener.setLoginWindowSize();
        windowListener.showWhenReady();
        QTRY_VERIFY(windowListener.isReady());
        const QRect area = w->screen()->availableGeometry();
        QCOMPARE(w->frameGeometry().center(), area.center());

        const QPoint dragged = area.topLeft() + QPoint(20, 30);
        w->move(dragged);
        windowListener.setLoginWindowSize(); // back from registration
        // The size is the same as before, so the window must not move at all.
        QCOMPARE(w->frameGeometry().topLeft(), dragged);

        windowListener.setDefaultWindowSize(); // signed in
        const QRect home = w->frameGeometry();
        // The frameless window has no border of its own, so the frame is exactly as large as the
        // content.
        QCOMPARE(home.size(), QSize(950, 680));
        // Around the same centre, as far as the screen has room for it.
        const auto kept = [](int was, int grow, int size, int from, int room) {
            return qMax(from, qMin(was - grow / 2, from + room - size));
        };
        QCOMPARE(home.x(), kept(dragged.x(), 450, 950, area.x(), area.width()));
        QCOMPARE(home.y(), kept(dragged.y(), 180, 680, area.y(), area.height()));

        windowListener.setLoginWindowSize(); // signed out
        // Signing out shrinks around the centre of the main window and does not return to the
        // dragged position, because the screen edge may have moved that centre.
        QCOMPARE(w->frameGeometry().center(), home.center());
        w->hide();
    }
};

// Real widgets are created here, so a full QApplication is needed.
QTEST_MAIN(TestAppWindow)
#include "tst_gui_app_window.moc"
