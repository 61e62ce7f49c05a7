// The devices page against scripted answers: which list a device lands in, its title and mark,
// which rows offer "Delete", and the id as it goes into the delete path.
#include "account/devices/devices_page.h"
#include "account/devices/remove_page.h"
#include "foundation/app_notifier.h"
#include "foundation/lg.h"
#include "foundation/request.h"
#include "shell/components/list_cell.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_pop_menu.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QLabel>
#include <QtTest>

#include <memory>

// Drives a real devices page against a local service whose answers each test scripts, with a
// recording UI standing in for dialogs and the loading overlay. A test scripts its answer first
// and then opens the page, because opening it already sends a load; the reply comes later, so
// checks on the lists wait for it. The service and the recorder are shared by the whole run, and
// their recorded state is emptied before each test and each data row. Some tests also save
// pictures of the page.
Q_DECLARE_METATYPE(ServiceJson)

class TestGuiDevicesPage : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;

    // Wraps the list in the success envelope the page expects. Call it before openPage() or
    // getData(), since it only sets the answer for loads that follow.
    void answerDevices(const ServiceJson &list)
    {
        (*svc)->script("GET", "user/devices",
            ServiceReply::json(
                200, { { "status", "success" }, { "code", 200 }, { "data", list } }));
    }

    // Returns while the first load may still be under way, so callers wait with QTRY_COMPARE
    // before reading the lists.
    std::unique_ptr<DevicesPage> openPage()
    {
        auto page = std::make_unique<DevicesPage>();
        page->resize(500, 600);
        page->show();
        return page;
    }

    // Counts list loads since init() cleared the requests. DELETE requests to a device's own path
    // are not counted, which the refused deletion below depends on.
    int loads() const { return int((*svc)->requestsTo("user/devices").size()); }

private slots:
    void initTestCase()
    {
        svc = std::make_unique<LocalServiceFixture>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        ui = std::make_unique<RecordingUi>();
    }

    // Runs before each data row as well as each test, so scripts, request counts, dialogs and
    // overlay records never carry over from one row to the next.
    void init()
    {
        Request::resetForTest();
        (*svc)->clearScripts();
        (*svc)->clearRequests();
        ui->dialogs.clear();
        ui->loadingShown.clear();
    }

    void groupingAndTitles_data()
    {
        QTest::addColumn<ServiceJson>("device");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("current");
        QTest::addColumn<QString>("title");
        const ServiceJson base = { { "id", 7 }, { "device_name", "Desk" },
            { "device_system", "linux" }, { "last_time", "2026-01-02 03:04:05" } };
        // Copies the base device and overwrites or adds the given keys. The base has neither
        // is_online nor is_current, so a row that leaves them out also checks that an absent flag
        // counts as false.
        auto with = [&](const ServiceJson &changes) {
            ServiceJson d = base;
            for (auto it = changes.begin(); it != changes.end(); ++it)
                d[it.key()] = it.value();
            return d;
        };
        QTest::newRow("online and current")
            << with({ { "is_online", true }, { "is_current", true } }) << true << true << "Desk";
        // Only a JSON true puts a device online: the number 1 here and the string "1" in the next
        // row both leave it in the offline list.
        QTest::newRow("online 1 is offline")
            << with({ { "is_online", 1 } }) << false << false << "Desk";
        QTest::newRow("online \"1\" is offline")
            << with({ { "is_online", "1" } }) << false << false << "Desk";
        QTest::newRow("current 1 is not current")
            << with({ { "is_online", true }, { "is_current", 1 } }) << true << false << "Desk";
        QTest::newRow("no name: the system")
            << with({ { "device_name", "" } }) << false << false << "Linux device";
        QTest::newRow("no name, no system")
            << with({ { "device_name", "" }, { "device_system", "" } }) << false << false
            << "Unknown device";
        // Built without the base, so last_time is missing too and the time label is expected to be
        // empty.
        QTest::newRow("name absent, system null")
            << ServiceJson { { "id", 3 }, { "device_system", nullptr } } << false << false
            << "Unknown device";
        QTest::newRow("markup as text")
            << with({ { "device_name", "<b>Mine</b>" } }) << false << false << "<b>Mine</b>";
    }

    void groupingAndTitles()
    {
        QFETCH(ServiceJson, device);
        QFETCH(bool, online);
        QFETCH(bool, current);
        QFETCH(QString, title);
        answerDevices(ServiceJson::array({ device }));
        auto page = openPage();
        // Waits on the sum of both lists, so a device in the wrong list fails at the next line
        // with a clear count instead of running into the timeout.
        QTRY_COMPARE(page->online().size() + page->offline().size(), 1);
        QCOMPARE(page->online().size(), online ? 1 : 0);
        QWidget *card = page->findChild<QWidget *>(online ? "onlineCard" : "offlineCard");
        QVERIFY(card);
        auto *row = card->findChild<ListCell *>("deviceRow");
        QVERIFY(row);
        QCOMPARE(row->title(), title);
        QCOMPARE(bool(card->findChild<QLabel *>("currentMark")), current);
        // The delete menu and the current mark exclude each other: the device in use can't be
        // deleted from its own row.
        QCOMPARE(bool(card->findChild<QuilPopMenu *>("deviceMenu")), !current);
        auto *time = row->findChild<QLabel *>("deviceTime");
        QCOMPARE(time->text(), QString::fromStdString(device.value("last_time", "")));
        QCOMPARE(time->textFormat(), Qt::PlainText);
        // The online header and card always; the offline pair with any offline device.
        QVERIFY(page->findChild<QWidget *>("onlineCard"));
        // With a single device, the offline header exists exactly when that device is offline.
        QCOMPARE(bool(page->findChild<QWidget *>("offlineHeader")), !online);
    }

    void onlyOfflineDevicesKeepTheirDelete()
    {
        // One device says is_online false and the other leaves it out; both must land offline and
        // keep their menu, while the online card stays with no rows.
        answerDevices({ { { "id", 1 }, { "device_name", "A" }, { "is_online", false } },
            { { "id", 2 }, { "device_name", "B" } } });
        auto page = openPage();
        QTRY_COMPARE(page->offline().size(), 2);
        QVERIFY(page->findChild<QWidget *>("offlineHeader"));
        QCOMPARE(
            page->findChild<QWidget *>("offlineCard")->findChildren<QuilPopMenu *>().size(), 2);
        QCOMPARE(page->findChild<QWidget *>("onlineCard")->findChildren<ListCell *>().size(), 0);
        TestUtil::grab(page.get(), "devices_offline_only");
    }

    void aFailedOrOddLoad()
    {
        // Not a list: both lists empty, the online header over an empty card.
        (*svc)->script("GET", "user/devices",
            ServiceReply::json(200, { { "status", "success" }, { "data", { { "id", 1 } } } }));
        auto page = openPage();
        QTRY_COMPARE(loads(), 1);
        // The count above only proves that the request arrived. The short wait gives the page time
        // to handle the reply, as the lists are empty before it too.
        QTest::qWait(20);
        QVERIFY(page->online().isEmpty() && page->offline().isEmpty());
        QVERIFY(page->findChild<QWidget *>("onlineHeader"));
        QVERIFY(!page->findChild<QWidget *>("offlineHeader"));

        // A failed load after a good one keeps the rows.
        answerDevices({ { { "id", 1 }, { "device_name", "A" } } });
        // Waits for the whole load to finish, so the lists can be compared at once without
        // polling.
        QCoro::waitFor(page->getData());
        QCOMPARE(page->offline().size(), 1);
        (*svc)->script("GET", "user/devices", ServiceReply::error(500, "Server error"));
        QCoro::waitFor(page->getData());
        QCOMPARE(page->offline().size(), 1);
    }

    // For a person to look at: both cards and the removal page, in Chinese.
    void inChinese()
    {
        AppNotifier::setLocaleSilently(QLocale(QLocale::Chinese, QLocale::China));
        syncIntlLocaleFromGlobal();
        answerDevices({ { { "id", 1 }, { "device_name", "" }, { "device_system", "linux" },
                            { "is_online", true }, { "is_current", true },
                            { "last_time", "2026-01-02 03:04:05" } },
            { { "id", 2 }, { "device_name", "" }, { "last_time", "2026-01-01 09:00:00" } } });
        auto page = openPage();
        QTRY_COMPARE(page->offline().size(), 1);
        // Read while the locale is still Chinese and compared only at the end, after the locale is
        // put back.
        const QString title
            = page->findChild<QWidget *>("onlineCard")->findChild<ListCell *>("deviceRow")->title();
        RemovePage remove;
        remove.resize(500, 700);
        remove.show();
        TestUtil::grab(page.get(), "devices_page_zh");
        TestUtil::grab(&remove, "remove_page_zh");
        // Restored before the comparison because a failing QCOMPARE returns from the function at
        // once, which would leave the later tests running in Chinese.
        AppNotifier::setLocaleSilently(std::nullopt);
        syncIntlLocaleFromGlobal();
        QCOMPARE(title, QStringLiteral("Linux 设备"));
    }

    void idText_data()
    {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << QVariant(qint64(12)) << "12";
        // JSON numbers may arrive as doubles; a whole one must lose its fraction, so 12.0 gives
        // "12", while 12.5 keeps its own.
        QTest::newRow("whole double") << QVariant(12.0) << "12";
        QTest::newRow("fraction") << QVariant(12.5) << "12.5";
        QTest::newRow("text") << QVariant(QString("ab/c")) << "ab/c";
        QTest::newRow("absent") << QVariant() << "";
    }

    void idText()
    {
        QFETCH(QVariant, id);
        QFETCH(QString, text);
        QCOMPARE(DevicesPage::idText(id), text);
    }

    void deletionAsksThenSendsOneSegmentAndReloads()
    {
        answerDevices({ { { "id", "a/b c" }, { "device_name", "A" } },
            { { "id", 12.0 }, { "device_name", "B" } } });
        (*svc)->script("DELETE", "*", ServiceReply::ok());
        auto page = openPage();
        QTRY_COMPARE(page->offline().size(), 2);

        // The first argument false picks the offline list and the second is the row in it.
        // Cancelling must send no reload and show no overlay.
        page->confirmDelete(false, 0);
        QCOMPARE(ui->topDialog()->message, lg("Confirm delete?"));
        ui->pressCancel();
        QTest::qWait(20);
        QCOMPARE(loads(), 1);
        QVERIFY(ui->loadingShown.isEmpty());

        // The scripted list still holds both devices after each reload, so row 1 stays valid in
        // the second pass. Each pass waits for the reload and for the overlay to go before the
        // next deletion starts.
        for (int row : { 0, 1 }) {
            const int before = loads();
            page->confirmDelete(false, row);
            ui->pressConfirm();
            QTRY_COMPARE(loads(), before + 1);
            QTRY_VERIFY(!ui->loadingVisible);
        }
        QStringList paths;
        for (const auto &r : (*svc)->requests()) {
            if (r.method == "DELETE")
                paths << r.path;
        }
        // The slash in "a/b c" becomes %2F and the space %20, so the id stays one path segment; a
        // bare slash would split it in two. The id 12.0 goes out as 12.
        QCOMPARE(paths,
            (QStringList {
                "/api/v1/user/user/devices/a%2Fb%20c", "/api/v1/user/user/devices/12" }));
        // One overlay for each confirmed deletion, none for the cancelled one.
        QCOMPARE(ui->loadingShown.size(), 2);

        // A refused deletion: the overlay goes, the rows stay.
        (*svc)->script("DELETE", "*", ServiceReply::error(400, "Device does not exist"));
        const int before = loads();
        page->confirmDelete(false, 1);
        ui->pressConfirm();
        QTRY_VERIFY(!ui->loadingVisible);
        // Leaves time for an unwanted reload to reach the service, so that the unchanged count
        // means something.
        QTest::qWait(20);
        QCOMPARE(loads(), before);
        QCOMPARE(page->offline().size(), 2);
    }
};

QTEST_MAIN(TestGuiDevicesPage)
#include "tst_gui_devices_page.moc"
