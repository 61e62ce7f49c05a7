// The account settings page against the local service: groups drawn as stored, then as
// reloaded; switches posted one at a time, a refused one put back; read-only options. And the
// general settings' version row with the service's update answers.
#include "account/settings/setting_page.h"
#include "account/settings/settings_page.h"
#include "app/app_wiring.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "moments/unread/moment_unread_controller.h"
#include "shell/components/hover_bg.h"
#include "shell/components/list_cell.h"
#include "shell/components/list_switch_cell.h"
#include "shell/components/quil_switch.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/log_recorder.h"
#include "support/recording_ui.h"
#include "support/setting_rows.h"
#include "support/test_util.h"

#include <QJsonDocument>
#include <QLabel>
#include <QtTest>

#include <memory>

// Drives the account settings page and the general settings page with real clicks against a local
// service, then checks both ends: what the widgets show and what the service's store or request
// log holds. The service, its one user and the recording UI are built once. Before every test the
// user's options go back to "1" and a new sign-in stores that state, so the stored copy and the
// service agree at the start. A test that needs them to differ changes the store, or scripts an
// answer, after that point. The declaration below lets ServiceJson be a column type in a QTest
// data table.
Q_DECLARE_METATYPE(ServiceJson)

class TestGuiSettingPage : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    // Lives for the whole class, so what it records carries over from one test to the next; a test
    // that counts dialogs clears them first.
    std::unique_ptr<RecordingUi> ui;
    qint64 viewer = 0;

    LocalService &service() { return svc->service(); }
    // The lookup is dereferenced unchecked, so this works only after initTestCase has added the
    // user. It returns a reference into the store: writing through it changes the service's values
    // without any request.
    ServiceUser &me() { return *service().store().user(viewer); }

    QVariantMap serviceInfo()
    {
        // Goes through JSON text because the store answers in ServiceJson while UserAction takes
        // Qt's variant maps.
        return QJsonDocument::fromJson(
            QByteArray::fromStdString(service().store().userInfo(me()).dump()))
            .toVariant()
            .toMap();
    }

    void signIn(const QVariantMap &info)
    {
        // The session is opened straight in the store, so signing in sends no login request that a
        // test would have to allow for.
        const QString token = service().store().openSession(viewer, {}, {}).token;
        TestUtil::wait(UserAction::update({ { "token", token }, { "public_key", "pk" },
            { "private_key", "sk" }, { "user", info } }));
    }

    // A user info answer whose settings are `groups`.
    static ServiceReply infoWith(const ServiceJson &groups)
    {
        return ServiceReply::ok({ { "id", 1 }, { "username", "mia" }, { "settings", groups } });
    }

    // A missing cell reads as off, just like a cell that is off, so a check for "off" says
    // something only once the row is known to exist. The index tells apart several rows that share
    // one option name.
    static bool switchOf(SettingPage &page, const QString &name, int index = 0)
    {
        const auto cells = page.findChildren<ListSwitchCell *>("setting:" + name);
        return index < cells.size() && cells.at(index)->value();
    }

    static void tap(SettingPage &page, const QString &name)
    {
        // With a shared name this finds just one of the cells. A failed QVERIFY leaves only this
        // helper; the calling test goes on to its next line.
        auto *cell = page.findChild<ListSwitchCell *>("setting:" + name);
        QVERIFY(cell);
        QWidget *toggle = cell->toggle();
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    }

    // Returns without waiting for the reload, so a check made right after it sees the page as
    // drawn from the stored copy. The caller owns the page, which closes when the test's scope
    // ends.
    static std::unique_ptr<SettingPage> openPage()
    {
        auto page = std::make_unique<SettingPage>();
        page->resize(500, 700);
        page->show();
        return page;
    }

private slots:
    void initTestCase()
    {
        LogRecorder::install();
        LocalStorage::useSettingsFile(TestUtil::scratchDir("setting_page") + "/prefs.ini");
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        // Leaves before the next line uses a service that did not start; a failure in initTestCase
        // also makes QTest skip the test functions.
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        viewer = service().addUser("mia", "mia123", "Mia").id;
        ui = std::make_unique<RecordingUi>();
        AppWiring::install();
        AppRouter::setUp();
    }

    // Order matters: the options are put back before serviceInfo() reads them, so the sign-in on
    // the last line stores "1" for every option whatever the previous test left.
    void init()
    {
        Request::resetForTest();
        service().clearScripts();
        service().clearRequests();
        for (auto it = me().settings.begin(); it != me().settings.end(); ++it)
            it.value() = "1";
        signIn(serviceInfo());
    }

    // The controller is one instance for the whole process, so it is logged out after every test
    // and does not carry over into the next sign-in.
    void cleanup() { MomentUnreadController::instance().onLogout(); }

    void twoGroupsDrawTwoHeadersAndCards()
    {
        auto page = openPage();
        // init emptied the request log, so this one request is the reload made by opening the
        // page.
        QTRY_COMPARE(service().requestsTo("user/info").size(), 1);
        QTRY_COMPARE(page->findChildren<QWidget *>("settingGroup").size(), 2);
        QCOMPARE(page->findChildren<QWidget *>("settingCard").size(), 2);
        QStringList headers;
        for (auto *h : page->findChildren<QLabel *>("settingHeader")) {
            headers << h->text();
            // Titles come from the service; plain text keeps any markup in them as typed
            // characters.
            QCOMPARE(h->textFormat(), Qt::PlainText);
        }
        QCOMPARE(headers.size(), 2);
        // Counts switch rows only: the read-only message_sound option is a row without a switch
        // and is not among the four.
        QCOMPARE(page->findChildren<ListSwitchCell *>().size(), 4);
    }

    void rowsFollowTheServiceOrder()
    {
        const QList<QStringList> expected = SettingRows::of(service().store().userInfo(me()));
        QCOMPARE(expected.size(), 2);
        QStringList byName = expected.at(1);
        byName.sort();
        // Guards the test itself: if the service's order were alphabetical, a page that sorted
        // options by name, as the keys of a QVariantMap are, would pass too.
        QVERIFY2(expected.at(1) != byName, "the service lists its options by name");

        // The stored copy comes from a load whose groups list their options otherwise.
        const ServiceJson on { { "type", "switch" }, { "title", "On" }, { "value", "1" } };
        const ServiceJson shown { { "type", "text" }, { "title", "Shown" },
            { "value_title", "Default" } };
        const ServiceJson stored = ServiceJson::array({
            { { "title", "A" },
                { "options", { { "zeta", on }, { "alpha", shown }, { "mid", on } } } },
            { { "title", "B" }, { "options", { { "y", on }, { "x", on } } } },
        });
        // Answers one load only. loadInfo() takes it and stores it, and the page's own reload then
        // gets the service's real answer.
        service().script("GET", "user/info", infoWith(stored), 1);
        QVERIFY(TestUtil::wait(UserAction::loadInfo()));

        // Drawn from the stored copy at once, then from the service's answer.
        auto page = openPage();
        // A plain compare, not a retried one: this state lasts only until the reload's answer is
        // drawn.
        QCOMPARE(SettingRows::of(*page),
            (QList<QStringList> { { "zeta", "alpha", "mid" }, { "y", "x" } }));
        QTRY_COMPARE(SettingRows::of(*page), expected);
        auto *sound = page->findChild<ListCell *>("setting:message_sound");
        QVERIFY(sound);
        QCOMPARE(sound->findChild<QLabel *>("settingValue")->text(), QStringLiteral("Default"));
        QVERIFY(!sound->findChild<QuilSwitch *>());

        // Opened again: the stored copy is now the reloaded one, in the service's order.
        const int loads = int(service().requestsTo("user/info").size());
        auto again = openPage();
        QCOMPARE(SettingRows::of(*again), expected);
        // The count was taken before this page opened, so the extra request is its own: a page
        // reloads on opening even when the stored copy is already up to date.
        QTRY_COMPARE(service().requestsTo("user/info").size(), loads + 1);
    }

    void storedFirstThenReloaded()
    {
        // The stored info has everything on; the service has turned one off.
        me().settings["new_msg_push"] = "0";
        auto page = openPage();
        // Needed before the negated check below, which would also pass with no row at all.
        QVERIFY(page->findChild<ListSwitchCell *>("setting:new_msg_push"));
        QVERIFY(switchOf(*page, "new_msg_push"));
        QTRY_VERIFY(!switchOf(*page, "new_msg_push"));
    }

    // A switch turned while the page's reload is on its way: the reload's answer, made before
    // the change reached the service, does not turn it back.
    void aSwitchTurnedDuringTheReloadHolds()
    {
        // The answer is held back, which leaves room for the tap and its post to finish first. It
        // still carries "1" for the switch that the store by then has at "0".
        service().script("GET", "user/info", ServiceReply::ownAnswerAfter(400), 1);
        // The log runs on across tests, so the page's entry is counted from this base.
        const int reloads = LogRecorder::count("[settings]");
        auto page = openPage();
        QTRY_COMPARE(service().requestsTo("user/info").size(), 1);
        QTRY_VERIFY(page->findChild<ListSwitchCell *>("setting:open_remind_sound"));
        tap(*page, "open_remind_sound");
        QTRY_COMPARE(me().settings.value("open_remind_sound"), QStringLiteral("0"));
        // The page has taken the held answer.
        QTRY_COMPARE(LogRecorder::count("[settings]"), reloads + 1);
        // Shows that the reload is over; otherwise a switch still off could just mean that the
        // late answer had not been applied yet.
        QVERIFY(!page->isLoading());
        QVERIFY(!switchOf(*page, "open_remind_sound"));
    }

    void switchOnOffAndRefused()
    {
        auto page = openPage();
        QTRY_COMPARE(service().requestsTo("user/info").size(), 1);
        QTRY_VERIFY(page->findChild<ListSwitchCell *>("setting:open_remind_sound"));

        tap(*page, "open_remind_sound");
        QTRY_COMPARE(me().settings.value("open_remind_sound"), QStringLiteral("0"));
        QTRY_VERIFY(!switchOf(*page, "open_remind_sound"));
        // The change is posted without a loading indicator over the page.
        QVERIFY(ui->loadingShown.isEmpty());

        tap(*page, "open_remind_sound");
        QTRY_COMPARE(me().settings.value("open_remind_sound"), QStringLiteral("1"));
        QTRY_VERIFY(switchOf(*page, "open_remind_sound"));

        // Refuses the next post only; the store keeps "1", which is checked below.
        service().script(
            "POST", "user/settings", ServiceReply::error(400, "Operation error occurred"), 1);
        const int posts = int(service().requestsTo("user/settings").size());
        tap(*page, "open_remind_sound");
        // The switch was on before the tap as well, so its state alone would not show that
        // anything was sent; the arrived post does.
        QTRY_COMPARE(service().requestsTo("user/settings").size(), posts + 1);
        QTRY_VERIFY(switchOf(*page, "open_remind_sound"));
        QCOMPARE(me().settings.value("open_remind_sound"), QStringLiteral("1"));
        // Stays back: nothing flips it again later.
        QTest::qWait(50);
        QVERIFY(switchOf(*page, "open_remind_sound"));

        // A page opened again shows the service's values.
        me().settings["new_msg_remind"] = "0";
        // The store was changed behind the stored copy, so the "0" can reach this page only
        // through its reload.
        auto again = openPage();
        QTRY_VERIFY(!switchOf(*again, "new_msg_remind"));
        QVERIFY(switchOf(*again, "open_remind_sound"));
    }

    void sharedNameFlipsBothAndPostsOnce()
    {
        // One option name in two groups, the first with the value "0" and the second with none,
        // beside a text option whose value title holds markup.
        const ServiceJson groups = ServiceJson::array({
            { { "title", "A" },
                { "options",
                    { { "shared",
                        { { "type", "switch" }, { "title", "Shared" }, { "value", "0" } } } } } },
            { { "title", "B" },
                { "options",
                    { { "shared", { { "type", "switch" }, { "title", "Shared" } } },
                        { "mode",
                            { { "type", "text" }, { "title", "Mode" },
                                { "value_title", "<b>Auto</b>" } } } } } },
        });
        service().script("GET", "user/info", infoWith(groups));
        // With a scripted answer the test judges the change by the posted fields, not by the
        // store.
        service().script("POST", "user/settings", ServiceReply::ok());
        auto page = openPage();
        // The stored copy has no such rows, so both appear only once the scripted answer is drawn.
        QTRY_COMPARE(page->findChildren<ListSwitchCell *>("setting:shared").size(), 2);
        QVERIFY(!switchOf(*page, "shared", 0));
        QVERIFY(!switchOf(*page, "shared", 1)); // no value: off

        // The read-only option: its value title at the right, no switch.
        auto *mode = page->findChild<ListCell *>("setting:mode");
        QVERIFY(mode);
        auto *value = mode->findChild<QLabel *>("settingValue");
        QVERIFY(value);
        QCOMPARE(value->text(), QStringLiteral("<b>Auto</b>"));
        QCOMPARE(value->textFormat(), Qt::PlainText);
        QVERIFY(!mode->findChild<QuilSwitch *>());

        // Makes the counts below start at the tap.
        service().clearRequests();
        tap(*page, "shared");
        QTRY_COMPARE(service().requestsTo("user/settings").size(), 1);
        QTRY_VERIFY(switchOf(*page, "shared", 0));
        QVERIFY(switchOf(*page, "shared", 1));
        const auto post = service().lastRequest("user/settings");
        QCOMPARE(post->field("name"), QStringLiteral("shared"));
        // The post carries the new value, not the old one: off is "0", so one tap sends "1".
        QCOMPARE(post->field("value"), QStringLiteral("1"));
        // Gives time for a second post, which turning the other cell along with the tapped one
        // might set off.
        QTest::qWait(50);
        QCOMPARE(service().requestsTo("user/settings").size(), 1);
    }

    void versionRowChecksForUpdate_data()
    {
        QTest::addColumn<ServiceJson>("answer");
        QTest::addColumn<bool>("dialog");
        // Whether the dialog offers a cancel button. The "no update" row's value is not read,
        // since that test ends before the compare.
        QTest::addColumn<bool>("cancel");
        QTest::newRow("no update") << ServiceJson(nullptr) << false << false;
        QTest::newRow("an update") << ServiceJson({ { "version", "1.3.0" }, { "build", 16 },
            { "text", "Fixes" }, { "file", "https://127.0.0.1/app.pkg" }, { "update_status", 1 } })
                                   << true << true;
        QTest::newRow("a forced update") << ServiceJson({ { "version", "2.0.0" }, { "build", 20 },
            { "text", "New" }, { "file", "https://127.0.0.1/app.pkg" }, { "update_status", 2 } })
                                         << true << false;
    }

    void versionRowChecksForUpdate()
    {
        QFETCH(ServiceJson, answer);
        QFETCH(bool, dialog);
        ui->dialogs.clear();
        // A null answer scripts nothing, so the "no update" case runs on the service's own answer.
        if (!answer.is_null())
            service().script("GET", "app/check_update", ServiceReply::ok(answer));
        SettingsPage page;
        page.resize(500, 700);
        page.show();
        QTRY_VERIFY(page.row("Software version"));
        ListCell *row = page.row("Software version");
        QTest::mouseClick(row->row(), Qt::LeftButton, {}, row->row()->rect().center());
        QTRY_COMPARE(service().requestsTo("app/check_update").size(), 1);
        if (!dialog) {
            // A dialog that must not appear cannot be waited for, so the test pauses and then
            // looks.
            QTest::qWait(50);
            QVERIFY(ui->dialogs.isEmpty());
            return;
        }
        QTRY_COMPARE(ui->dialogs.size(), 1);
        // Status 1 lets the user put the update off, so cancel is shown; status 2 leaves no
        // cancel.
        QTEST(ui->dialogs.first().options.showCancel, "cancel");
    }
};

// The class with Q_OBJECT sits in a .cpp file, so its moc output has to be included after it for
// the test to link.
QTEST_MAIN(TestGuiSettingPage)
#include "tst_gui_setting_page.moc"
