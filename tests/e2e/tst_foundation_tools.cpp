// The work screen's tool list (from the local service, published and cached) and the storage
// permission step.
#include "foundation/local_storage.h"
#include "foundation/permission_action.h"
#include "foundation/request.h"
#include "foundation/tools_action.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QtTest>
#include <stdexcept>

namespace {

// Follows the tool list through the three places it can be in: the scripted service answer, the
// settings entry under this key, and the published list. The load from the service is checked on
// both the published list and the entry; the local load starts from whatever text the entry holds.
// These places, the dialogs and the permission hooks are shared by all the tests, so init() resets
// them first. The permission tests swap the hooks for small coroutines that answer at once, and
// read the outcome from the callback handed to requestStorage().
const QString kKey = QStringLiteral("tools_work_screen");

ServiceJson tools(std::initializer_list<const char *> titles)
{
    ServiceJson list = ServiceJson::array();
    for (const char *t : titles)
        list.push_back({ { "title", t }, { "path", "/pages/web" }, { "logo", "" } });
    return list;
}

// An entry without a title yields an empty string and is not skipped, so the result keeps the
// length and order of the list.
QStringList titlesOf(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &v : list)
        out << v.toMap().value("title").toString();
    return out;
}

QStringList published()
{
    return titlesOf(ToolsAction::workScreenTools().value());
}

QCoro::Task<PermissionStatus> answer(PermissionStatus s)
{
    co_return s;
}

QCoro::Task<bool> answerBool(bool b)
{
    co_return b;
}

QCoro::Task<PermissionStatus> failing()
{
    throw std::runtime_error("permission service failed");
    // Never reached, but a function is a coroutine only if it contains such a keyword. As a
    // coroutine it keeps the exception in the task and raises it where the task is awaited, not
    // where failing() is called.
    co_return PermissionStatus::unknown;
}

} // namespace

class TestTools : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;

    void serve(const ServiceJson &data)
    {
        (*svc)->script("GET", "app_tool/work_screen", ServiceReply::ok(data));
    }

private slots:
    void initTestCase()
    {
        // Comes before anything is saved, so that the tests write to a scratch file and not to the
        // user's settings.
        LocalStorage::useSettingsFile(TestUtil::scratchDir("tools") + "/prefs.ini");
        svc = std::make_unique<LocalServiceFixture>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        ui = std::make_unique<RecordingUi>();
    }

    void init()
    {
        Request::resetForTest();
        (*svc)->clearScripts();
        ToolsAction::workScreenTools().set({});
        // The "none" row of badCacheIsIgnored() saves nothing and relies on this removal.
        LocalStorage::remove(kKey);
        PermissionAction::resetService();
        ui->dialogs.clear();
        ui->toasts.clear();
    }

    // The service's list replaces a cached one published before it, and is cached in turn.
    void networkListReplacesCached()
    {
        LocalStorage::save(kKey, R"([{"title":"Cached"}])");
        TestUtil::wait(ToolsAction::localWorkScreen());
        QCOMPARE(published(), QStringList { "Cached" });
        serve(tools({ "Wallet", "Scan" }));
        TestUtil::wait(ToolsAction::loadWorkScreen());
        QCOMPARE(published(), (QStringList { "Wallet", "Scan" }));
        const QString cached = LocalStorage::getString(kKey);
        QVERIFY(cached.contains("Wallet"));
        QVERIFY(ui->toasts.isEmpty()); // silent
    }

    // A cached list arriving after a non-empty network list is not published over it; after an
    // empty network list it is.
    void cachedListOnlyFillsAnEmptyList()
    {
        serve(tools({ "Live" }));
        TestUtil::wait(ToolsAction::loadWorkScreen());
        // Overwrites by hand the entry that the load has just written, so that "Old" would show up
        // if the local load published it.
        LocalStorage::save(kKey, R"([{"title":"Old"}])");
        TestUtil::wait(ToolsAction::localWorkScreen());
        QCOMPARE(published(), QStringList { "Live" });

        serve(ServiceJson::array());
        TestUtil::wait(ToolsAction::loadWorkScreen());
        QVERIFY(published().isEmpty());
        // An empty list is cached as well, as "[]", and takes the place of the "Live" entry. The
        // entry is then set to "Old" to show that it is the empty published list that lets the
        // cached one through.
        QCOMPARE(LocalStorage::getString(kKey), QStringLiteral("[]"));
        LocalStorage::save(kKey, R"([{"title":"Old"}])");
        TestUtil::wait(ToolsAction::localWorkScreen());
        QCOMPARE(published(), QStringList { "Old" });
    }

    void failuresLeaveTheListAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("data not a list") << "map";
        QTest::newRow("error answer") << "error";
        QTest::newRow("no answer") << "drop";
        QTest::newRow("401") << "401";
    }

    // A good load first puts "Kept" into both the published list and the settings entry. The
    // failing answer that follows must change neither, whichever way it fails.
    void failuresLeaveTheListAlone()
    {
        QFETCH(QString, kind);
        serve(tools({ "Kept" }));
        TestUtil::wait(ToolsAction::loadWorkScreen());
        if (kind == "map")
            serve(ServiceJson { { "title", "x" } });
        else if (kind == "error")
            (*svc)->script("GET", "app_tool/work_screen", ServiceReply::error(500, "boom"));
        else if (kind == "drop")
            (*svc)->script("GET", "app_tool/work_screen", ServiceReply::dropped());
        else
            (*svc)->script("GET", "app_tool/work_screen", ServiceReply::notLoggedIn());
        TestUtil::wait(ToolsAction::loadWorkScreen()); // never raises
        QCOMPARE(published(), QStringList { "Kept" });
        QVERIFY(LocalStorage::getString(kKey).contains("Kept"));
    }

    void badCacheIsIgnored_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("none") << QString();
        QTest::newRow("not JSON") << "{oops";
        QTest::newRow("not a list") << R"({"title":"x"})";
        QTest::newRow("empty list") << "[]";
    }

    void badCacheIsIgnored()
    {
        QFETCH(QString, stored);
        // The "none" row holds a null string, for which isEmpty() is true, so the local load finds
        // no entry at all.
        if (!stored.isEmpty())
            LocalStorage::save(kKey, stored);
        TestUtil::wait(ToolsAction::localWorkScreen());
        QVERIFY(published().isEmpty());
    }

    // ---- Storage permission ----------------------------------------------------------------

    void desktopGrantsAtOnce()
    {
        QList<bool> outcomes;
        TestUtil::wait(PermissionAction::requestStorage([&](bool g) { outcomes << g; }));
        QCOMPARE(outcomes, QList<bool> { true });
        QVERIFY(ui->dialogs.isEmpty());
    }

    void rationaleDialog_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<PermissionStatus>("answer");
        QTest::addColumn<QList<bool>>("outcomes");
        // The hook would grant the permission here, yet the outcome is false: after a cancel, what
        // the request would have answered does not count.
        QTest::newRow("cancel") << false << PermissionStatus::granted << QList<bool> { false };
        QTest::newRow("confirm, granted")
            << true << PermissionStatus::granted << QList<bool> { true };
        QTest::newRow("confirm, denied")
            << true << PermissionStatus::denied << QList<bool> { false };
        QTest::newRow("confirm, no status")
            << true << PermissionStatus::unknown << QList<bool> { false };
    }

    void rationaleDialog()
    {
        QFETCH(bool, confirm);
        QFETCH(PermissionStatus, answer);
        QFETCH(QList<bool>, outcomes);
        auto &s = PermissionAction::service();
        s.status = [] { return ::answer(PermissionStatus::denied); };
        s.shouldShowRequestRationale = [] { return answerBool(true); };
        // The local variable hides the helper of the same name, hence the leading "::". It is
        // captured by value because the hook stays installed after this function returns, until
        // init() resets the service.
        s.request = [answer] { return ::answer(answer); };
        QList<bool> got;
        // The wait ends while the dialog is still open, which is why no outcome is expected before
        // a button is pressed. The callback writes to a local list, and the comparison at the end
        // keeps that list alive until the outcome is in.
        TestUtil::wait(PermissionAction::requestStorage([&](bool g) { got << g; }));
        QTRY_COMPARE(ui->openDialogs().size(), 1);
        QCOMPARE(ui->topDialog()->message,
            QStringLiteral("We need your authorization to save files to the local album"));
        QCOMPARE(ui->topDialog()->options.title, QStringLiteral("Storage permission required"));
        QVERIFY(got.isEmpty());
        if (confirm)
            ui->pressConfirm();
        else
            ui->pressCancel();
        QTRY_COMPARE(got, outcomes);
    }

    // The rationale hook keeps the default that resetService() gave it. With the status denied,
    // the request is then made without a dialog and its answer goes straight to the callback.
    void withoutRationaleRequestsAtOnce()
    {
        auto &s = PermissionAction::service();
        s.status = [] { return answer(PermissionStatus::denied); };
        s.request = [] { return answer(PermissionStatus::granted); };
        QList<bool> got;
        TestUtil::wait(PermissionAction::requestStorage([&](bool g) { got << g; }));
        QTRY_COMPARE(got, QList<bool> { true });
        QVERIFY(ui->dialogs.isEmpty());
    }

    // The exception travels from the status hook through requestStorage() to whoever awaits it.
    // The callback stays uncalled, so a caller must not count on it when the step itself fails.
    void statusFailureReachesTheCaller()
    {
        PermissionAction::service().status = [] { return failing(); };
        bool called = false;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
            TestUtil::wait(PermissionAction::requestStorage([&](bool) { called = true; })));
        QVERIFY(!called);
    }
};

QTEST_MAIN(TestTools)
#include "tst_foundation_tools.moc"
