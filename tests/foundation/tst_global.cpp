/*
 * Checks the state the whole program shares: navigators, sign-in and peer data, preferences and
 * device id, the update dialog, the lifecycle listener, locale, theme and route notices. Much of
 * it is static and outlives a single test, so tests that change it put it back or rely on the
 * order of the slots, which Qt Test runs as declared. Before each test the preferences move to a
 * fresh file and the recording fakes for dialogs and launched addresses are cleared. The tests
 * then drive the shared objects directly and read the result from their values, their signals or
 * the fakes.
 */
#include "foundation/app_life_listener.h"
#include "foundation/app_notifier.h"
#include "foundation/app_theme.h"
#include "foundation/chat_state.h"
#include "foundation/client_lifecycle.h"
#include "foundation/device_info.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/navigators.h"
#include "foundation/notifier_view.h"
#include "foundation/route_observer.h"
#include "foundation/text_toolbar.h"
#include "foundation/ui.h"
#include "foundation/update_check.h"
#include "foundation/user_state.h"
#include "platform/system_launcher.h"
#include "support/coro_wait.h"
#include "support/test_util.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <QCoro/QCoroTask>

namespace {

// Keeps the last confirmation dialog: its text, its options and the callback behind its button.
// The count shows whether there was a dialog at all, and how many.
struct RecordingUi : UiBackend {
    QString message;
    ConfirmOptions options;
    std::function<void()> onConfirm;
    int confirms = 0;
    void confirm(const QString &m, std::function<void()> c, const ConfirmOptions &o) override
    {
        ++confirms;
        message = m;
        onConfirm = std::move(c);
        options = o;
    }
    void closeDialog() override { }
    QCoro::Task<> showActionSheet(QList<ActionSheetItem>, QString) override { co_return; }
    QCoro::Task<QVariant> fullScreenPopup(QWidget *v, bool) override
    {
        // The view would otherwise leak, since the fake shows nothing and no one else takes it
        // over.
        delete v;
        co_return QVariant();
    }
    QCoro::Task<> widgetPopup(QWidget *v, bool) override
    {
        delete v;
        co_return;
    }
    void closePopup(QWidget *, const QVariant &) override { }
    void toast(const QString &) override { }
    void showLoading(const QString &) override { }
    void hideLoading() override { }
};

struct RecordingLauncher : SystemLauncher {
    QList<QUrl> urls;
    bool openUrl(const QUrl &url) override
    {
        urls << url;
        return true;
    }
    bool openFile(const QString &) override { return true; }
    bool revealFile(const QString &) override { return true; }
};

// Writes down route notices in the order they come, so a test can compare the whole sequence.
struct Page : RouteAware {
    QStringList heard;
    void didPush() override { heard << "push"; }
    void didPopNext() override { heard << "popNext"; }
    void didPushNext() override { heard << "pushNext"; }
    void didPop() override { heard << "pop"; }
};

} // namespace

// Slot order matters here: Qt Test runs private slots from top to bottom, and the first test needs
// navigators that no other test has set.
class TestGlobal : public QObject {
    Q_OBJECT
    RecordingUi ui;
    RecordingLauncher launcher;

private slots:
    void initTestCase()
    {
        UI::install(&ui);
        SystemLauncher::install(&launcher);
    }
    void cleanupTestCase()
    {
        // The fakes die with this object, so the addresses held by UI and SystemLauncher are taken
        // out first.
        UI::install(nullptr);
        SystemLauncher::install(nullptr);
    }
    // Runs before each test and each data row. The preferences file starts empty, which the device
    // id test needs, since it expects no stored id.
    void init()
    {
        LocalStorage::useSettingsFile(
            TestUtil::scratchDir(QStringLiteral("global")) + QStringLiteral("/prefs.json"));
        // The new value clears the count and the callback in place, so the installed address stays
        // good. A content widget from the last dialog is not freed here; the tests that open one
        // delete it themselves.
        ui = RecordingUi();
        launcher.urls.clear();
    }

    // Runs first: nothing has built a root view yet.
    void beforeTheRootViewExists()
    {
        // Asking for a context too early is a programming error and throws, so no caller receives
        // a null widget.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, Navigators::context());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, Navigators::innerContext());
    }

    // context() is the widget around the root navigator, here the window. innerContext() is the
    // inner navigator itself while there is one, and otherwise the same as context().
    void contextsFollowTheNavigators()
    {
        QWidget window;
        // The window is the parent of both navigators and deletes them, except for the pane, which
        // is deleted by hand below.
        auto *root = new MyNavigator(&window);
        auto *pane = new MyNavigator(&window);
        Navigators::root() = root;
        QCOMPARE(Navigators::context(), &window);
        QCOMPARE(Navigators::innerContext(), &window);
        Navigators::inner() = pane;
        QCOMPARE(Navigators::innerContext(), pane);
        // Nobody resets Navigators::inner() here, so a deleted pane has to read as no pane at all.
        delete pane; // unmounted: back to the root
        QCOMPARE(Navigators::innerContext(), &window);
    }

    // What decides is whether username has a value, not what it says: null or absent means signed
    // out, while an empty text still counts as signed in.
    void isLogin_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty") << QVariantMap() << false;
        QTest::newRow("fields but no username")
            << QVariantMap { { "user_id", 7 }, { "name", "A" } } << false;
        QTest::newRow("null username") << QVariantMap { { "username", QVariant() } } << false;
        QTest::newRow("username") << QVariantMap { { "username", "alice" } } << true;
        QTest::newRow("empty username text") << QVariantMap { { "username", "" } } << true;
    }
    void isLogin()
    {
        QFETCH(QVariantMap, info);
        QFETCH(bool, expected);
        UserState::info().set(info);
        QCOMPARE(UserState::isSignedIn(), expected);
        // The user data is shared by all tests, so the row's data is cleared again.
        UserState::info().set({});
    }

    // The first request makes a random UUID and stores it under device_uuid; later requests read
    // it back. If it were made anew, the same device would look like a different one.
    void uuidIsMadeOnceAndKept()
    {
        QVERIFY(!LocalStorage::get("device_uuid").isValid());
        const QString first = DeviceInfo::deviceId();
        QVERIFY(!QUuid::fromString(first).isNull());
        QCOMPARE(QUuid::fromString(first).version(), QUuid::Random);
        QCOMPARE(LocalStorage::getString("device_uuid"), first);
        QCOMPARE(DeviceInfo::deviceId(), first); // the next start reads the same one
    }

    // The id belongs to the preferences it is kept in: another installation (its own preferences,
    // on the same machine) has another one, and each keeps its own.
    void eachInstallationHasItsOwnDeviceId()
    {
        const QString first = DeviceInfo::deviceId();
        const QString dir = TestUtil::scratchDir(QStringLiteral("global_second_installation"));
        // Switching to another preferences file stands for another installation, so no id may
        // survive in memory from the first file.
        LocalStorage::useSettingsFile(dir + QStringLiteral("/prefs.json"));
        const QString second = DeviceInfo::deviceId();
        QVERIFY(!second.isEmpty() && second != first);
        // keptScratchDir is used because the id stored in this folder a moment ago must still be
        // there; a fresh folder would lead to a new id.
        LocalStorage::useSettingsFile(
            TestUtil::keptScratchDir(QStringLiteral("global")) + QStringLiteral("/prefs.json"));
        QCOMPARE(DeviceInfo::deviceId(), first);
        LocalStorage::useSettingsFile(dir + QStringLiteral("/prefs.json"));
        QCOMPARE(DeviceInfo::deviceId(), second);
    }

    // The name is picked in steps: the pretty name with outer blanks removed, then the host name
    // unless it is a localhost name, and last the system's product name.
    void deviceNames_data()
    {
        QTest::addColumn<QString>("pretty");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        const QString system = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        QTest::newRow("named by its user") << " Ada's laptop "
                                           << "vm"
                                           << "Ada's laptop";
        QTest::newRow("host name") << ""
                                   << "studio-pc"
                                   << "studio-pc";
        QTest::newRow("blank pretty name") << "  "
                                           << "studio-pc"
                                           << "studio-pc";
        QTest::newRow("no host name") << ""
                                      << "" << system;
        // The comparison ignores case, and such a name is skipped because it is the same on
        // countless machines.
        QTest::newRow("localhost") << ""
                                   << "LocalHost" << system;
        QTest::newRow("localhost.localdomain") << ""
                                               << "localhost.localdomain" << system;
        // The whole name is compared, not its beginning, so localhostess remains a usable name.
        QTest::newRow("a host that only starts so") << ""
                                                    << "localhostess"
                                                    << "localhostess";
    }

    void deviceNames()
    {
        QFETCH(QString, pretty);
        QFETCH(QString, host);
        QFETCH(QString, expected);
        QCOMPARE(
            DeviceInfo::nameFrom(pretty, host, QStringLiteral("Debian GNU/Linux 12 (bookworm)")),
            expected);
    }

    void systemInfoIsFilled()
    {
        // fill() has to run before the map is read.
        DeviceInfo::fill();
        const QVariantMap &m = DeviceInfo::systemInfo();
        // QVariantMap sorts its keys, so the expected list is in alphabetical order. A field added
        // to the map must be added here at its sorted place.
        QCOMPARE(m.keys(),
            (QStringList { "app_build", "app_version", "device_name", "device_uuid", "system",
                "system_version" }));
        QCOMPARE(m.value("system").toString(), QSysInfo::kernelType());
        QCOMPARE(m.value("device_name").toString(),
            DeviceInfo::nameFrom(DeviceInfo::prettyHostName(), QSysInfo::machineHostName(),
                QSysInfo::prettyProductName()));
        QVERIFY(!m.value("device_name").toString().isEmpty());
        // The map and the preferences must hold the same id.
        QCOMPARE(m.value("device_uuid").toString(), LocalStorage::getString("device_uuid"));
        QVERIFY(!QUuid::fromString(m.value("device_uuid").toString()).isNull());
    }

    // TextToolbar::shown remembers one text widget. hide() drops that widget's selection and then
    // forgets it, so a second call leaves a newer selection alone.
    void hideTextToolbarCollapsesTheSelectionOnce()
    {
        TextToolbar::hide(); // nothing remembered: nothing happens
        QLineEdit edit("selected text");
        edit.setSelection(3, 5);
        QVERIFY(edit.hasSelectedText());
        TextToolbar::shown = &edit;
        TextToolbar::hide();
        QVERIFY(!edit.hasSelectedText());
        // The selection of 5 characters from position 3 left the cursor at 8; hiding moves it to
        // the start.
        QCOMPARE(edit.cursorPosition(), 0);
        QVERIFY(!TextToolbar::shown);
        edit.setSelection(1, 2);
        TextToolbar::hide(); // forgotten: the new selection stays
        QVERIFY(edit.hasSelectedText());

        QLabel label("some words");
        // QLabel can hold a selection only once its text is selectable. Labels and line edits
        // share no text interface, so both are checked.
        label.setTextInteractionFlags(Qt::TextSelectableByMouse);
        label.setSelection(0, 4);
        TextToolbar::shown = &label;
        TextToolbar::hide();
        QVERIFY(!label.hasSelectedText());
    }

    // A peer's holder is made on first use and then shared: every row of that sender listens to
    // the one holder, and each sender has its own.
    void peersAreMadeOnceAndShared()
    {
        const QString key = QStringLiteral("user_peer_test");
        QVERIFY(!UserState::hasPeer(key));
        Notifier<QVariantMap> &first = UserState::peer(key);
        QVERIFY(UserState::hasPeer(key));
        // Addresses are compared, not values: two holders with equal content would not hear each
        // other's changes.
        QCOMPARE(&UserState::peer(key), &first);
        QVERIFY(&UserState::peer(QStringLiteral("user_other_test")) != &first);
        // The first reference is used after another peer was made, so a holder must keep its
        // address when more are added.
        first.set({ { "name", "Bo" } });
        QCOMPARE(UserState::peer(key).value().value("name").toString(), QStringLiteral("Bo"));
    }

    void clearingTheContactCache()
    {
        UserState::contacts().set({ QVariantMap { { "user_id", 1 } } });
        int changes = 0;
        // The contacts holder outlives this test. The context object ends the connection when the
        // function returns, before the captured counter is gone.
        QObject ctx;
        QObject::connect(&UserState::contacts(), &NotifierBase::changed, &ctx, [&] { ++changes; });
        TestUtil::wait(UserState::clearContactsForLogout());
        QVERIFY(UserState::contacts().value().isEmpty());
        // Clearing must notify its listeners once, so that views showing contacts empty themselves
        // without doing the work twice.
        QCOMPARE(changes, 1);
    }

    // The builder runs once at the start and once per change, which makes 2 builds after one
    // set().
    void fgbRebuildsOnEveryChange()
    {
        Notifier<int> n(1);
        int builds = 0;
        std::unique_ptr<QWidget> w(NotifierView::build(n, [&] {
            ++builds;
            return new QLabel(QString::number(n.value()));
        }));
        QCOMPARE(w->findChild<QLabel *>()->text(), QStringLiteral("1"));
        n.set(2);
        QCOMPARE(builds, 2);
        // No events are processed between set() and this check, so the old label must leave the
        // widget tree at once and not at some later time.
        QCOMPARE(w->findChildren<QLabel *>().size(), 1);
        QCOMPARE(w->findChild<QLabel *>()->text(), QStringLiteral("2"));
    }

    // Only the number 2 in update_status forces the update and takes the cancel button away. It
    // may come as an integer or a real; the text "2" is no number and leaves the update optional.
    void updateDialog_data()
    {
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("optional") << QVariant(1) << true;
        QTest::newRow("forced") << QVariant(2) << false;
        QTest::newRow("forced as real") << QVariant(2.0) << false;
        QTest::newRow("text 2 is not the number") << QVariant("2") << true;
        QTest::newRow("absent") << QVariant() << true;
    }
    void updateDialog()
    {
        QFETCH(QVariant, status);
        QFETCH(bool, cancel);
        QVariantMap data { { "version", "1.2.0" }, { "build", "12" }, { "text", "Fixes" },
            { "file", "https://dl.example/corvalin.exe" } };
        // The absent row leaves the key out altogether, which differs from a key with a null
        // value.
        if (status.isValid())
            data.insert("update_status", status);
        UpdateCheck::show(data);
        QCOMPARE(ui.confirms, 1);
        QCOMPARE(ui.options.title, QStringLiteral("Discover a new version"));
        QCOMPARE(ui.options.confirmText, QStringLiteral("Upgrade"));
        QCOMPARE(ui.options.showCancel, cancel);
        // The dialog is not to close itself on confirmation.
        QVERIFY(!ui.options.backOnConfirm);
        QVERIFY(ui.options.contentWidget);
        QStringList texts;
        for (auto *l : ui.options.contentWidget->findChildren<QLabel *>())
            texts << l->text();
        QCOMPARE(texts, (QStringList { "Version: 1.2.0(12)", "Update content:\nFixes" }));
        // Pressing Upgrade hands the file's address to the system launcher.
        ui.onConfirm();
        QCOMPARE(launcher.urls, QList<QUrl> { QUrl("https://dl.example/corvalin.exe") });
        // The fake only stores the pointer, so the widget is freed here.
        delete ui.options.contentWidget;
    }

    // The dialog appears for each of these addresses, but confirming opens it only when the scheme
    // is http or https, in any case. Local files and network shares must not be started from
    // update data.
    void updateOpensOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << "http://dl.example/a.exe" << true;
        QTest::newRow("HTTPS") << "HTTPS://dl.example/a.exe" << true;
        QTest::newRow("local file") << "file:///tmp/a.exe" << false;
        QTest::newRow("other scheme") << "smb://host/share/a.exe" << false;
        QTest::newRow("relative") << "a.exe" << false;
    }
    void updateOpensOnlyWebAddresses()
    {
        QFETCH(QString, file);
        QFETCH(bool, opened);
        UpdateCheck::show(QVariantMap { { "file", file } });
        ui.onConfirm();
        QCOMPARE(launcher.urls.size(), opened ? 1 : 0);
        delete ui.options.contentWidget;
    }

    // Only a map describes an update. Null, a list and a plain text are ignored without a dialog.
    void noUpdateShowsNothing()
    {
        UpdateCheck::show(QVariant());
        UpdateCheck::show(QVariantList { 1 });
        UpdateCheck::show(QStringLiteral("none"));
        QCOMPARE(ui.confirms, 0);
    }

    // A jump between distant states reports each step on the way. From resumed to hidden passes
    // through inactive, so the listener hears "inactive" and then "hide". The way back has its own
    // calls: restart, show and resume.
    void lifecycleWalksEveryStep_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("calls");
        using S = AppLifeListener::State;
        QTest::newRow("focus lost")
            << int(S::resumed) << int(S::inactive) << QStringList { "inactive" };
        QTest::newRow("hidden from front")
            << int(S::resumed) << int(S::hidden) << QStringList { "inactive", "hide" };
        QTest::newRow("shown and focused")
            << int(S::hidden) << int(S::resumed) << QStringList { "show", "resume" };
        QTest::newRow("suspended")
            << int(S::resumed) << int(S::paused) << QStringList { "inactive", "hide", "pause" };
        QTest::newRow("back from suspension")
            << int(S::paused) << int(S::resumed) << QStringList { "restart", "show", "resume" };
        // Quitting from inactive reports the end alone, without hide and pause.
        QTest::newRow("quit") << int(S::inactive) << int(S::detached) << QStringList { "detach" };
    }
    void lifecycleWalksEveryStep()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, calls);
        QStringList heard;
        AppLifeListener::Callbacks c;
        c.onResume = [&] { heard << "resume"; };
        c.onInactive = [&] { heard << "inactive"; };
        c.onHide = [&] { heard << "hide"; };
        c.onShow = [&] { heard << "show"; };
        c.onPause = [&] { heard << "pause"; };
        c.onRestart = [&] { heard << "restart"; };
        c.onDetach = [&] { heard << "detach"; };
        AppLifeListener l(c);
        l.moveTo(AppLifeListener::State(from));
        // Reaching the start state already made calls of its own; they are dropped so that only
        // the move under test is compared.
        heard.clear();
        l.moveTo(AppLifeListener::State(to));
        QCOMPARE(heard, calls);
        // The detached state is final, and a later move must stay silent.
        l.moveTo(AppLifeListener::State::detached);
        heard.clear();
        l.moveTo(AppLifeListener::State::resumed); // nothing follows the end
        QVERIFY(heard.isEmpty());
    }

    // The flag is true only while the window has the focus: resuming sets it, and losing the focus
    // clears it even though the window may still be seen.
    void clientLifecycleMovesTheForegroundFlag()
    {
        std::unique_ptr<AppLifeListener> l(ClientLifecycle::createListener());
        using S = AppLifeListener::State;
        l->moveTo(S::hidden);
        // Set by hand, so that a true value afterwards can only come from the resume step.
        ClientLifecycle::visible = false;
        l->moveTo(S::resumed);
        QVERIFY(ClientLifecycle::visible);
        l->moveTo(S::inactive); // another window took the focus
        QVERIFY(!ClientLifecycle::visible);
        l->moveTo(S::resumed);
        QVERIFY(ClientLifecycle::visible);
        l->moveTo(S::hidden);
        QVERIFY(!ClientLifecycle::visible);
    }

    // Resuming must also work while the home view is not shown; this test asks no more than that
    // the flag is set.
    void resumeBeforeTheMessageTabMarksVisibleOnly()
    {
        ClientLifecycle::homeShown = false;
        ClientLifecycle::visible = false;
        ClientLifecycle::resume();
        QVERIFY(ClientLifecycle::visible);
    }

    void localeChoiceIsStored_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("language");
        QTest::newRow("english") << "en_US"
                                 << "en";
        QTest::newRow("chinese") << "zh_CN"
                                 << "zh";
        QTest::newRow("system") << ""
                                << "";
    }
    // Each choice is stored and then announced in a fixed order: the changed signal first, so the
    // root view is rebuilt, and the page listeners after it.
    void localeChoiceIsStored()
    {
        QFETCH(QString, value);
        QFETCH(QString, language);
        int rebuilt = 0;
        QObject ctx;
        QObject::connect(&AppNotifier::instance(), &AppNotifier::changed, &ctx, [&] { ++rebuilt; });
        const int id = AppNotifier::addPageListener([&] {
            // Fails if the pages are told before the root view. QCOMPARE then leaves only this
            // lambda, the counter stays at 1, and the check after the call fails as well.
            QCOMPARE(rebuilt, 1);
            ++rebuilt;
        });
        AppNotifier::instance().setLocaleValue(value);
        AppNotifier::removePageListener(id);
        QCOMPARE(rebuilt, 2); // root view first, then the pages
        const QVariant stored = LocalStorage::get("locale");
        // An empty text means the system's language and is stored as a choice of its own, so the
        // entry must exist even then.
        QVERIFY(stored.isValid());
        QCOMPARE(stored.toString(), value);
        if (language.isEmpty())
            QVERIFY(!AppNotifier::locale());
        else
            QCOMPARE(QLocale::languageToCode(AppNotifier::locale()->language()), language);
        // The locale is static, so the next row and the later tests start without a choice.
        AppNotifier::setLocaleSilently(std::nullopt);
    }

    void pageListenerRemovedDuringARunIsSafe()
    {
        QStringList calls;
        // Declared ahead of the first listener, which captures it by reference; the real id is
        // filled in before the listeners run.
        int second = 0;
        const int first = AppNotifier::addPageListener([&] {
            calls << "first";
            AppNotifier::removePageListener(second);
        });
        second = AppNotifier::addPageListener([&] { calls << "second"; });
        AppNotifier::notifyPageListeners();
        QCOMPARE(calls, (QStringList { "first", "second" })); // the run walks the list as it stood
        calls.clear();
        AppNotifier::notifyPageListeners();
        QCOMPARE(calls, QStringList { "first" });
        // Page listeners stay registered until removed, and this one refers to locals of this
        // function.
        AppNotifier::removePageListener(first);
    }

    void themeByName()
    {
        QCOMPARE(AppNotifier::themeName(), QStringLiteral("white"));
        QCOMPARE(AppNotifier::theme().primary, QColor(0xFF2AAE67));
        AppNotifier::setThemeName("dark");
        // There is no theme of its own behind "dark", so the fallback is used; comparing addresses
        // proves that it is the same object and not a copy.
        QCOMPARE(&AppNotifier::theme(), &AppTheme::fallback());
        AppNotifier::setThemeName("white");
        // Expects the state the connection starts with, so no earlier test may change it.
        QCOMPARE(
            appStatusName(ChatState::connection().value()), QStringLiteral("AppStatus.connecting"));
    }

    void pagesSubscribeThroughTheirContext()
    {
        MyNavigator nav;
        nav.resize(400, 300);
        // The observer must be attached before the first push, so that it sees the first page's
        // route as well.
        Navigators::innerRouteObserver().observe(&nav);
        auto *first = new QWidget;
        nav.push(first, QStringLiteral("/first"), RouteTransition::none);
        auto *field = new QLabel(first); // a widget deep inside the page

        Page page;
        // Any widget inside a page will do: the route is found from the page around it, so a
        // nested part can subscribe without knowing its page.
        Navigators::subscribe(&page, field);
        nav.push(new QWidget, QStringLiteral("/second"), RouteTransition::none);
        nav.pop();
        // The notices may come after pop() has returned, so this waits for them. The page was
        // already open when it subscribed, which is why no "push" is in the list.
        QTRY_COMPARE(page.heard, (QStringList { "pushNext", "popNext" }));

        // Uses the same widget that was given on subscribing. The Page is a local object and must
        // be taken off the list before it goes away.
        Navigators::unsubscribe(field);
        nav.push(new QWidget, QStringLiteral("/third"), RouteTransition::none);
        QCOMPARE(page.heard.size(), 2);
    }
};

QTEST_MAIN(TestGlobal)
#include "tst_global.moc"
