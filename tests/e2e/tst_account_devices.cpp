// The devices page, account removal and the notices page end to end: the real client against
// the local service, from the pages in the right pane to what the service then knows.
#include "account/devices/devices_page.h"
#include "account/devices/remove_page.h"
#include "account/notify/notice_list_model.h"
#include "account/notify/system_notify_page.h"
#include "account/pages/login_page.h"
#include "app/app_wiring.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/im_app.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/socket/subscribe_action.h"
#include "moments/unread/moment_unread_controller.h"
#include "service/socket_server.h"
#include "shell/components/input_field.h"
#include "shell/components/list_cell.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_pop_menu.h"
#include "shell/components/small_button.h"
#include "shell/tab_page.h"
#include "support/coro_wait.h"
#include "support/fake_window_listener.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <algorithm>

namespace {
// Drives the signed-in client against a local service and checks both ends: what the pages show
// and which requests, sessions and accounts the service then holds. One service and one recorder
// of dialogs and toasts serve the whole run, while init builds a new account, window and root for
// each test and signs in through the form. A second device is played by plain REST calls, which
// share nothing with the client but the account. Tests then navigate in the right pane and wait
// for the answers, since page loads and sign-outs finish later than the call that starts them.
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

// Accepts null because a card is absent, not empty, when it has no devices; the result is then an
// empty list.
QStringList rowTitles(QWidget *card)
{
    QStringList out;
    if (!card)
        return out;
    for (auto *cell : card->findChildren<ListCell *>(QStringLiteral("deviceRow")))
        out << cell->title();
    return out;
}
} // namespace

class TestAccountDevices : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<FakeWindowListener> window;
    std::unique_ptr<ImApp> root;
    // Points at the service's own record, so changes made by the service, such as removed, are
    // seen here. It is set anew in each init.
    ServiceUser *alice = nullptr;

    MyNavigator *nav() const { return root->navigator(); }
    // Null both when there is no inner navigator and when another kind of page is on top, so
    // waiting for a non-null result is also waiting for the navigation.
    template<typename P> P *top() const
    {
        MyNavigator *pane = AppRouter::innerNavigator();
        return pane ? qobject_cast<P *>(pane->topPage()) : nullptr;
    }

    // Signs in as a second device through the REST API, as another client would.
    QString otherDevice(const QString &password = "alice123")
    {
        QNetworkAccessManager nam;
        QNetworkRequest req((*svc)->apiUrl("login"));
        req.setSslConfiguration(svc->sslConfiguration());
        req.setRawHeader("system", "android");
        // Sent percent-encoded; the device row is expected to read "Pixel phone".
        req.setRawHeader("DeviceName", "Pixel%20phone");
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        auto field = [&](const char *name, const QString &value) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(name)));
            part.setBody(value.toUtf8());
            multi->append(part);
        };
        field("username", "alice");
        // The user name goes as plain text, but these three fields must be encrypted for the
        // service, even the empty push token.
        field("password", (*svc)->encryptForService(password));
        field("device_id", (*svc)->encryptForService("other-device"));
        field("push_token", (*svc)->encryptForService(""));
        QNetworkReply *reply = nam.post(req, multi);
        // The body has to live as long as the request reads from it, so the reply takes ownership
        // and deletes it along with itself.
        multi->setParent(reply);
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(10000);
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        // Missing objects and values read as empty in Qt's JSON classes, so a refused sign-in
        // gives an empty token. The removal test relies on this to show that the account is
        // closed.
        return body.value("data").toObject().value("token").toString();
    }

    int sendRest(const QByteArray &method, const QString &route, const QString &token)
    {
        QNetworkAccessManager nam;
        QNetworkRequest req((*svc)->apiUrl(route));
        req.setSslConfiguration(svc->sslConfiguration());
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply *reply = nam.sendCustomRequest(req, method);
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(10000);
        // Reads 0 when no HTTP answer came, which matches none of the expected codes.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

    void signIn()
    {
        auto *login = qobject_cast<LoginPage *>(nav()->topPage());
        QVERIFY(login);
        login->accountField()->lineEdit()->setFocus();
        QTest::keyClicks(login->accountField()->lineEdit(), "alice");
        QTest::keyClicks(login->passwordField()->lineEdit(), "alice123");
        click(login->loginButton());
        // The three waits go from the page, to the end of the client's start-up work, to the
        // socket subscription. Returning earlier would let this client still count as offline on
        // the devices page.
        QTRY_VERIFY(qobject_cast<TabPage *>(nav()->topPage()));
        QTRY_VERIFY(UserAction::initDone);
        QTRY_VERIFY((*svc)->socket().isSubscribed(alice->id));
    }

    int countOf(const QString &route) const { return int((*svc)->requestsTo(route).size()); }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("account_devices") + "/prefs.ini");
        ImDb::useDirectory(TestUtil::scratchDir("account_devices_db"));
        // With no transition time, a page change does not hold up the waits that follow it.
        MyNavigator::cupertinoDurationMs = 0;
        MyNavigator::fromBottomDurationMs = 0;
        // One hour, 3,600,000 ms, so that no poll falls within a test and adds requests of its
        // own.
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
        svc = std::make_unique<LocalServiceFixture>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        ui = std::make_unique<RecordingUi>();
        Global::initSystemInfo();
        SubscribeAction::init();
        ImMessageAction::init();
    }

    void init()
    {
        alice = &(*svc)->addUser("alice", "alice123", "Alice");
        window = std::make_unique<FakeWindowListener>();
        Request::resetForTest();
        UserAction::resetHooks();
        AppWiring::install();
        AppRouter::setUp();
        AppRouter::pathList().clear();
        AppRouter::loginShown = false;
        // With no user left from the test before, "/" leads to the sign-in page, which signIn
        // requires on top.
        Global::userInfo().set({});
        (*svc)->clearScripts();
        (*svc)->clearRequests();
        ui->toasts.clear();
        ui->dialogs.clear();
        root = std::make_unique<ImApp>();
        root->resize(950, 680);
        root->show();
        nav()->pushNamed("/", RouteTransition::none);
        signIn();
        ui->loadingShown.clear(); // the sign-in's own overlay
    }

    void cleanup()
    {
        // Signing out is asynchronous and is waited for while the window still exists; only then
        // are the root and its listener destroyed, in that order.
        if (Global::isLogin())
            TestUtil::wait(UserAction::clearLoginInfo());
        root.reset();
        window.reset();
        // A fresh account for the next test: the old one may have been removed.
        alice->removed = true;
        // Frees the name "alice", which the next init registers again on the same service.
        alice->username += "_old";
    }

    void listsAndSignsOutAnotherDevice()
    {
        // The second session has to exist before the page opens, as the page loads its list then.
        const QString other = otherDevice();
        QVERIFY(!other.isEmpty());
        const qint64 otherId = (*svc)->store().session(other)->id;
        AppRouter::navigateTo("/pages/devices");
        QTRY_VERIFY(top<DevicesPage>());
        DevicesPage *page = top<DevicesPage>();
        // The sum waits for the load without presuming how the two devices are split between the
        // lists.
        QTRY_COMPARE(page->online().size() + page->offline().size(), 2);
        // This client's socket is up; the other one never opened one.
        QCOMPARE(page->online().size(), 1);
        QVERIFY(DevicesPage::isCurrent(page->online().at(0).toMap()));
        QCOMPARE(
            rowTitles(page->findChild<QWidget *>("offlineCard")), QStringList { "Pixel phone" });
        // The own row has its mark and no menu; the other row has "Delete".
        QWidget *onlineCard = page->findChild<QWidget *>("onlineCard");
        QVERIFY(onlineCard->findChild<QLabel *>("currentMark"));
        QVERIFY(!onlineCard->findChild<QuilPopMenu *>());
        auto *menu = page->findChild<QWidget *>("offlineCard")->findChild<QuilPopMenu *>();
        QVERIFY(menu);
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        TestUtil::grab(root.get(), "devices_page_two_devices");

        // The event goes straight to the widget with a local and a global position, the latter
        // being where a menu would open.
        QContextMenuEvent right(
            QContextMenuEvent::Mouse, QPoint(5, 5), menu->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(menu, &right);
        QTRY_VERIFY(QuilPopMenu::lastDesktopMenu());
        QMenu *shown = QuilPopMenu::lastDesktopMenu();
        QCOMPARE(shown->actions().size(), 1);
        QCOMPARE(shown->actions().at(0)->text(), lg("Delete"));
        shown->actions().at(0)->trigger();
        // Triggering an action from code does not close its menu, so it is closed by hand before
        // the dialog is answered.
        shown->close();
        QCOMPARE(ui->topDialog()->message, lg("Confirm delete?"));
        // Taken before the confirmation, so the page's opening load is not counted; one more
        // request to this route must follow.
        const int loadsBefore = countOf("user/devices");
        ui->pressConfirm();
        QTRY_COMPARE(countOf("user/devices"), loadsBefore + 1);
        QTRY_COMPARE(page->offline().size(), 0);
        QVERIFY(!page->findChild<QWidget *>("offlineCard"));
        QVERIFY(!ui->loadingVisible);
        // One overlay for the deletion; the sign-in's own was cleared at the end of init.
        QCOMPARE(ui->loadingShown.size(), 1);
        QVERIFY(std::any_of(
            (*svc)->requests().cbegin(), (*svc)->requests().cend(), [&](const ServiceRequest &r) {
                return r.method == "DELETE"
                    && r.path == "/api/v1/user/user/devices/" + QString::number(otherId);
            }));
        QCOMPARE((*svc)->store().sessionsOf(alice->id).size(), 1);

        // The signed-out device's token no longer opens the account.
        QCOMPARE(sendRest("GET", "user/info", other), 401);
    }

    // A device that signs in again (a client started anew) takes the place of its old session.
    void aDeviceSigningInAgainKeepsOneRow()
    {
        const QString first = otherDevice();
        const QString again = otherDevice();
        // Both calls send the same device_id, yet each gets a token of its own. The newer token
        // replaces the older, which must then be refused.
        QVERIFY(!first.isEmpty() && !again.isEmpty() && first != again);
        QCOMPARE(sendRest("GET", "user/info", first), 401);
        QCOMPARE(sendRest("GET", "user/info", again), 200);
        AppRouter::navigateTo("/pages/devices");
        QTRY_VERIFY(top<DevicesPage>());
        DevicesPage *page = top<DevicesPage>();
        // Two rows and not three: this client and the one session left of the other device.
        QTRY_COMPARE(page->online().size() + page->offline().size(), 2);
        QCOMPARE(
            rowTitles(page->findChild<QWidget *>("offlineCard")), QStringList { "Pixel phone" });
        // The current row is named after this machine.
        QCOMPARE(rowTitles(page->findChild<QWidget *>("onlineCard")),
            QStringList { Global::systemInfo().value("device_name").toString() });
    }

    void aDeviceSignedOutElsewhereGoesToTheSignIn()
    {
        const QString other = otherDevice();
        // Read while still signed in. The token is the only thing here that tells this client's
        // session from the other one in the service's list.
        const QString mine = UserAction::token().value_or(QString());
        qint64 myId = 0;
        for (const ServiceSession *s : (*svc)->store().sessionsOf(alice->id)) {
            if (s->token == mine)
                myId = s->id;
        }
        // Still 0 if no session carried the token, in which case the deletion below would name no
        // session.
        QVERIFY(myId > 0);
        QCOMPARE(sendRest("DELETE", "user/devices/" + QString::number(myId), other), 200);
        // This client's socket was closed, and its next request meets 401.
        AppRouter::navigateTo("/pages/devices");
        QTRY_VERIFY(qobject_cast<LoginPage *>(nav()->topPage()));
        QVERIFY(!Global::isLogin());
        // The sign-in page stands alone, with no page of the old session beneath it to go back to.
        QCOMPARE(nav()->depth(), 1);
        // The page says why, in the language of the window, and only this once.
        auto *login = qobject_cast<LoginPage *>(nav()->topPage());
        QVERIFY(login->notice());
        QCOMPARE(login->notice()->text(), lg(AppRouter::sessionEndedNotice));
        // The label must be at least as tall as its wrapped text needs at its width, or lines
        // would be cut off.
        QVERIFY(
            login->notice()->height() >= login->notice()->heightForWidth(login->notice()->width()));
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        TestUtil::grab(root.get(), "login_after_signed_out_elsewhere");
        signIn();
        TestUtil::wait(UserAction::logout());
        // Only the addresses are compared, so the old page need not exist any more. The home page
        // passes this check too, hence the second wait for a sign-in page.
        QTRY_VERIFY(qobject_cast<LoginPage *>(nav()->topPage()) != login);
        QTRY_VERIFY(qobject_cast<LoginPage *>(nav()->topPage()));
        QVERIFY(!qobject_cast<LoginPage *>(nav()->topPage())->notice());
    }

    void removalKeepsThePageOnAWrongPasswordThenEndsAtTheSignIn()
    {
        // Gives the path of the database file and shows that it exists now; without that, its
        // absence after the removal would prove nothing.
        const QString file = ImDb::initDatabase();
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        AppRouter::navigateTo("/pages/remove");
        QTRY_VERIFY(top<RemovePage>());
        RemovePage *page = top<RemovePage>();
        QVERIFY(page->passwordField()->isTextHidden());
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        TestUtil::grab(root.get(), "remove_page");

        page->passwordField()->lineEdit()->setFocus();
        QTest::keyClicks(page->passwordField()->lineEdit(), "wrong");
        // Enter asks as the button does; cancelling sends nothing.
        QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);
        QCOMPARE(ui->topDialog()->message, lg("Are you sure you want to delete this account?"));
        ui->pressCancel();
        // Gives a request sent by mistake time to arrive before none are counted.
        QTest::qWait(50);
        QCOMPARE(countOf("user/remove"), 0);
        QCOMPARE(page->password(), QStringLiteral("wrong"));

        click(page->submitButton());
        ui->pressConfirm();
        QTRY_COMPARE(ui->toasts.size(), 1);
        QCOMPARE(ui->toasts.at(0), QStringLiteral("Incorrect password"));
        // The same page object, not a new one of its kind, so the typed text is still there.
        QVERIFY(top<RemovePage>() == page);
        QVERIFY(Global::isLogin());
        QVERIFY(!ui->loadingVisible);
        // The password travelled encoded.
        QCOMPARE(
            (*svc)->decryptWithServiceKey((*svc)->lastRequest("user/remove")->field("password")),
            QString("wrong"));

        // Typed keys add to the text, which would otherwise become "wrongalice123".
        page->passwordField()->lineEdit()->clear();
        QTest::keyClicks(page->passwordField()->lineEdit(), "alice123");
        click(page->submitButton());
        ui->pressConfirm();
        QTRY_VERIFY(qobject_cast<LoginPage *>(nav()->topPage()));
        // Removal ends like a sign-out, with a single page and no token, but also deletes the
        // database file and closes the account on the service.
        QCOMPARE(nav()->depth(), 1);
        QVERIFY(!nav()->canPop());
        QVERIFY(!Global::isLogin());
        QVERIFY(!UserAction::token());
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(alice->removed);
        // The account cannot sign in again.
        QVERIFY(otherDevice().isEmpty());
    }

    void noticesPageThroughThreePages()
    {
        AppRouter::navigateTo("/pages/system_notify");
        QTRY_VERIFY(top<SystemNotifyPage>());
        SystemNotifyPage *page = top<SystemNotifyPage>();
        QTRY_COMPARE(page->rows().size(), 10);
        // The service holds 25 notices, so pages of ten come as 10, 10 and 5.
        QCOMPARE(page->lastPage(), 3);
        QVERIFY(page->spinner());
        // Each later page comes as rows inserted at the end of the one model, never a reset.
        QPointer<NoticeListModel> model = page->model();
        QVERIFY(model);
        // Checks the model's consistency whenever it signals a change and reports a breach as a
        // failure of this test.
        QAbstractItemModelTester tester(
            model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Both spies start after the first page is in, so they count only what the later pages do.
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        QTest::qWait(300); // the rows laid out and their pictures in
        TestUtil::grab(root.get(), "notices_first_page");

        // Page 2 fails once: the next scroll to the end asks for it again.
        (*svc)->script("GET", "notify/list", ServiceReply::error(500, "Server error"), 1);
        QScrollBar *bar = page->scrollArea()->verticalScrollBar();
        auto toEnd = [&] {
            // Scrolling is possible only once the rows are laid out. The move to 0 comes first
            // because a scroll bar already at its maximum signals nothing when set to it again.
            QTRY_VERIFY(bar->maximum() > 0);
            bar->setValue(0);
            bar->setValue(bar->maximum());
        };
        toEnd();
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->rows().size(), 10);
        // The page number moves on only with a successful answer, which is why the next attempt
        // asks for page 2 and not 3.
        QCOMPARE(page->page(), 1);
        QVERIFY(ui->toasts.isEmpty());
        toEnd();
        QTRY_COMPARE(page->rows().size(), 20);
        QCOMPARE(page->page(), 2);
        toEnd();
        // An end event while page 3 loads asks for nothing more.
        toEnd();
        QTRY_COMPARE(page->rows().size(), 25);
        QCOMPARE(page->page(), 3);
        QTRY_VERIFY(!page->spinner());
        const auto asked = (*svc)->requestsTo("notify/list");
        QStringList pages;
        for (const auto &r : asked)
            pages << r.queryValue("page");
        QCOMPARE(pages, (QStringList { "1", "2", "2", "3" }));
        QCOMPARE(asked.last().queryValue("pagesize"), QStringLiteral("10"));
        // All pages are in, so reaching the end must leave the count at four requests.
        toEnd();
        QTest::qWait(50);
        QCOMPARE((*svc)->requestsTo("notify/list").size(), 4);
        // In the order the service sent them.
        QCOMPARE(page->rows().at(10).toMap().value("id").toInt(), 11);
        QCOMPARE(page->model(), model.data());
        QCOMPARE(model->rowCount(), 25);
        QCOMPARE(inserted.size(), 2);
        // The signal's arguments are parent, first row and last row. Page 2 fills rows 10 to 19,
        // so its first is 10; page 3 fills 20 to 24, so its last is 24.
        QCOMPARE(inserted.at(0).at(1).toInt(), 10);
        QCOMPARE(inserted.at(1).at(2).toInt(), 24);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(model->notice(10).value("id").toInt(), 11);
    }

    void anEmptyFirstPageOffersToLoadAgain()
    {
        (*svc)->script("GET", "notify/list",
            ServiceReply::json(200,
                { { "status", "success" }, { "code", 200 }, { "data", ServiceJson::array() },
                    { "meta", { { "last_page", nullptr } } } }),
            1);
        AppRouter::navigateTo("/pages/system_notify");
        QTRY_VERIFY(top<SystemNotifyPage>());
        SystemNotifyPage *page = top<SystemNotifyPage>();
        QTRY_VERIFY(page->findChild<QWidget *>("notifyEmpty"));
        // A null last_page in the answer reads as 0.
        QCOMPARE(page->lastPage(), 0);
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        TestUtil::grab(root.get(), "notices_empty");
        click(page->findChild<QuilButtonWidget *>("notifyObtain"));
        QTRY_COMPARE(page->rows().size(), 10);
        // The overlay belongs to the button's reload alone; the page's first load shows none.
        QCOMPARE(ui->loadingShown.size(), 1);
        QVERIFY(!ui->loadingVisible);
        QCOMPARE((*svc)->requestsTo("notify/list").last().queryValue("page"), QStringLiteral("1"));
    }
};

// Creates the QApplication that the widgets need before the slots run.
QTEST_MAIN(TestAccountDevices)
#include "tst_account_devices.moc"
