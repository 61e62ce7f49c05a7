// The dispatch of scanned texts over a router that records each opened path with its replace
// flag, and the Wi-Fi join: the security mapping, the dialog and its outcome.
#include "account/qr/qr_result_action.h"
#include "foundation/config.h"
#include "support/coro_wait.h"
#include "support/recording_ui.h"

#include <QLabel>
#include <QtTest>

#include <stdexcept>

// QtTest carries column values in QVariant, so both enums must be known to the meta type system
// before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(WifiEncryption)
Q_DECLARE_METATYPE(QrResultAction::WifiSecurity)

namespace {

struct Opened {
    QString path;
    bool replace = false;
};

} // namespace

class TestQrResultAction : public QObject {
    Q_OBJECT
    QList<Opened> opened;
    std::unique_ptr<RecordingUi> ui;

private slots:
    // The navigator hook stays in place for the whole run and stands in for real navigation. It
    // joins path and encoded query into one string, which is why the expected paths below are
    // written in their encoded form.
    void initTestCase()
    {
        ui = std::make_unique<RecordingUi>();
        QrResultAction::navigator() = [this](const QString &path, const NavigateOptions &o) {
            const QString query = AppRouter::buildQuery(o.params);
            opened.append({ query.isEmpty() ? path : path + '?' + query, o.replace });
        };
    }

    // Runs before each data row. Besides emptying the records it removes the Wi-Fi connector, so a
    // test starts as on a platform that has none unless it sets its own.
    void init()
    {
        opened.clear();
        ui->toasts.clear();
        ui->loadingShown.clear();
        QrResultAction::wifiConnector() = nullptr;
    }

    void cleanupTestCase()
    {
        // The hook captured this test object, so it is dropped before the object goes away.
        QrResultAction::navigator() = nullptr;
        ui.reset();
    }

    void done_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("path"); // "" = nothing opened
        const QString p = Config::qrWebPrefix();
        // The rows append "u/42" directly, so the prefix must end in a slash. It must also be
        // lower case, or the row in capitals would not show that case is ignored.
        QVERIFY(p.endsWith('/') && p == p.toLower());
        QTest::newRow("user card") << p + "u/42" << true << "/pages/info?user_id=42";
        QTest::newRow("user card in capitals")
            << p.toUpper() + "U/42" << true << "/pages/info?user_id=42";
        QTest::newRow("group card") << p + "g/7" << true << "/pages/group_info?group_id=7";
        QTest::newRow("id keeps its case") << p + "u/AbC" << true << "/pages/info?user_id=AbC";
        // The id is encoded as one query value; otherwise the "&x=1" in it would become a
        // parameter of its own.
        QTest::newRow("id is a query value")
            << p + "u/42&x=1" << true << "/pages/info?user_id=42%26x%3D1";
        QTest::newRow("empty id") << p + "u/" << true << "/pages/info?user_id=";
        // The trailing slash adds an empty third part, so this is no longer a card. The text still
        // starts with a jump prefix and is opened unchanged.
        QTest::newRow("three parts: a link") << p + "u/42/" << true << p + "u/42/";
        QTest::newRow("other kind: a link") << p + "x/42" << true << p + "x/42";
        QTest::newRow("https in capitals")
            << "HTTPS://Example.com/A" << true << "HTTPS://Example.com/A";
        QTest::newRow("http") << "http://a.test" << true << "http://a.test";
        QTest::newRow("mini app") << "#mp://shop" << true << "#mp://shop";
        QTest::newRow("mini app, chinese") << "#小程序://店" << true << "#小程序://店";
        QTest::newRow("out http") << "out:http://b.test" << true << "out:http://b.test";
        QTest::newRow("out https") << "OUT:https://b.test" << true << "OUT:https://b.test";
        QTest::newRow("own scheme")
            << "tessarin://user/info/42" << true << "/pages/info?user_id=42";
        QTest::newRow("own scheme in capitals")
            << "TESSARIN://User/INFO/42" << true << "/pages/info?user_id=42";
        QTest::newRow("own scheme, id encoded")
            << "tessarin://user/info/a?b" << true << "/pages/info?user_id=a%3Fb";
        // The own scheme needs exactly the parts user, info and id. The rows that differ are not
        // taken, and nothing is opened for them.
        QTest::newRow("own scheme without info") << "tessarin://user/42" << false << "";
        QTest::newRow("own scheme, one part") << "tessarin://user" << false << "";
        QTest::newRow("own scheme, group") << "tessarin://group/1" << false << "";
        QTest::newRow("own scheme, four parts") << "tessarin://user/info/42/x" << false << "";
        QTest::newRow("plain word") << "hello" << false << "";
        QTest::newRow("empty") << "" << false << "";
        // A prefix counts at the start of the text, not further in.
        QTest::newRow("prefix inside") << "see " + p + "u/1" << false << "";
    }

    // An empty path in the row means that no navigation may happen. Otherwise exactly one page
    // must open, and it must replace the current one.
    void done()
    {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(QString, path);
        QCOMPARE(QrResultAction::done(text), taken);
        if (path.isEmpty()) {
            QVERIFY(opened.isEmpty());
            return;
        }
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].path, path);
        QVERIFY(opened[0].replace);
    }

    void jumpPrefixesInOrder()
    {
        QCOMPARE(QrResultAction::jumpPrefixes(),
            QStringList(
                { "https://", "http://", "#mp://", "#小程序://", "out:http://", "out:https://" }));
    }

    void securityOf_data()
    {
        QTest::addColumn<WifiEncryption>("encryption");
        QTest::addColumn<QrResultAction::WifiSecurity>("security");
        QTest::newRow("wep") << WifiEncryption::wep << QrResultAction::WifiSecurity::wep;
        QTest::newRow("wpa") << WifiEncryption::wpa << QrResultAction::WifiSecurity::wpa;
        // An open network and an unknown encryption both map to none.
        QTest::newRow("open") << WifiEncryption::open << QrResultAction::WifiSecurity::none;
        QTest::newRow("unknown") << WifiEncryption::unknown << QrResultAction::WifiSecurity::none;
    }

    // The connector is handed the mapped security and the password as scanned.
    void securityOf()
    {
        QFETCH(WifiEncryption, encryption);
        QFETCH(QrResultAction::WifiSecurity, security);
        QCOMPARE(QrResultAction::securityOf(encryption), security);
        std::optional<QrResultAction::WifiSecurity> passed;
        // Starts with a value, so the later comparison with nullopt proves that the connector was
        // called and passed no password on.
        std::optional<QString> password = QStringLiteral("unset");
        // The lambda refers to locals of this function. wait() finishes the coroutine before they
        // go out of scope, and init() removes the hook before the next test or row.
        QrResultAction::wifiConnector() = [&](QString, std::optional<QString> pw,
                                              QrResultAction::WifiSecurity s) -> QCoro::Task<bool> {
            passed = s;
            password = pw;
            co_return true;
        };
        QVERIFY(TestUtil::wait(QrResultAction::connectWifi("Home", std::nullopt, encryption)));
        QCOMPARE(passed, std::optional(security));
        QCOMPARE(password, std::nullopt);
    }

    // Both failures come back as false: first with no connector, since init() cleared it, then
    // with one that throws. The exception must not reach the caller.
    void connectWifiFailures()
    {
        QVERIFY(!TestUtil::wait(QrResultAction::connectWifi("Home", "pw", WifiEncryption::wpa)));
        QrResultAction::wifiConnector() = [](QString, std::optional<QString>,
                                              QrResultAction::WifiSecurity) -> QCoro::Task<bool> {
            throw std::runtime_error("radio off");
            // Never reached, but it makes the lambda a coroutine. The exception is then kept in
            // the task and appears when it is awaited, instead of leaving the call itself.
            co_return true;
        };
        QVERIFY(!TestUtil::wait(QrResultAction::connectWifi("Home", "pw", WifiEncryption::wpa)));
    }

    void wifiDialog_data()
    {
        QTest::addColumn<bool>("connector");
        QTest::addColumn<QString>("toast");
        QTest::newRow("desktop: no connector") << false << "Connect failed";
        QTest::newRow("joined") << true << "Successfully connected";
    }

    // Without a connector the dialog still opens, and the failure shows after the confirm. The
    // name and password sit in a content widget, so the message stays empty.
    void wifiDialog()
    {
        QFETCH(bool, connector);
        QFETCH(QString, toast);
        if (connector) {
            QrResultAction::wifiConnector()
                = [](QString, std::optional<QString>,
                      QrResultAction::WifiSecurity) -> QCoro::Task<bool> { co_return true; };
        }
        QrResultAction::wifiResult("Home", std::nullopt, WifiEncryption::open);
        RecordingUi::Dialog *d = ui->topDialog();
        QVERIFY(d);
        QCOMPARE(d->options.title, QStringLiteral("Do you want to connect to this WIFI?"));
        QCOMPARE(d->options.confirmText, QStringLiteral("Connect"));
        QCOMPARE(d->options.cancelText, QStringLiteral("Cancel"));
        QVERIFY(d->message.isEmpty());
        QWidget *table = d->options.contentWidget;
        QVERIFY(table);
        QCOMPARE(table->findChild<QLabel *>("wifiName")->text(), QStringLiteral("Home"));
        // A missing password appears as an empty label.
        QCOMPARE(table->findChild<QLabel *>("wifiPassword")->text(), QString());
        QStringList names;
        for (QLabel *l : table->findChildren<QLabel *>())
            names << l->text();
        QVERIFY(names.contains("WiFi name:") && names.contains("WiFi password:"));
        ui->pressConfirm();
        // The join runs on after the button press, so the toast is polled for. By then the loading
        // text has been shown once and hidden again.
        QTRY_COMPARE(ui->toasts, QStringList({ toast }));
        QCOMPARE(ui->loadingShown, QStringList({ "Connecting to WiFi:Home" }));
        QVERIFY(!ui->loadingVisible);
        // The recorded dialog is finished with its content widget, and the test deletes it.
        delete table;
    }
};

QTEST_MAIN(TestQrResultAction)
#include "tst_qr_result_action.moc"
