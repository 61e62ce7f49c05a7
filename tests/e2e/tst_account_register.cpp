// A new user's account end to end: registration with an avatar and the code the service sent,
// the first sign-in, a phone bound and a password changed from the password popup, and a
// password recovered through the bound phone.
#include "account/pages/login_page.h"
#include "account/register/avatar_cropper.h"
#include "account/register/find_password_page.h"
#include "account/register/phone_field.h"
#include "account/register/register_page.h"
#include "account/register/sms_countdown.h"
#include "account/security/bond_phone_page.h"
#include "account/security/edit_password_page.h"
#include "app/app_wiring.h"
#include "foundation/api/index_api.h"
#include "foundation/api/user_api.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/im_app.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/socket/subscribe_action.h"
#include "moments/unread/moment_unread_controller.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/small_button.h"
#include "shell/tab_page.h"
#include "support/coro_wait.h"
#include "support/fake_window_listener.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace {
// Drives the account pages with mouse clicks and key presses against a local service, then checks
// the outcome in the recorded toasts, dialogs and popups, in the shared user info and in the
// service's own store. The service, the recorder and the accounts last for the whole run, while
// init builds a new window listener and app root for each test and each data row, and cleanup
// signs out and drops them. A password or phone changed in one test therefore stays changed, so
// each flow works on an account of its own: Neo, carol, erin or dave.
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

// The field is emptied before the keys are sent, so a second call replaces the earlier text. The
// registration test relies on this when it types a right code over a refused one.
void type(InputField *field, const QString &text)
{
    field->lineEdit()->setFocus();
    field->lineEdit()->clear();
    QTest::keyClicks(field->lineEdit(), text);
}
} // namespace

class TestAccountRegister : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    // One recorder serves every test. Its lists are compared whole in places, such as a toast list
    // of exactly one entry, so init has to empty them before each test.
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<FakeWindowListener> window;
    std::unique_ptr<ImApp> root;
    QString picture;

    LocalService &service() { return svc->service(); }
    MyNavigator *nav() const { return root->navigator(); }
    // Gives null when the page on top is of another type, which is what turns
    // QTRY_VERIFY(top<X>()) into a wait for a navigation to finish.
    template<typename T> T *top() const { return qobject_cast<T *>(nav()->topPage()); }

    // Searches from the newest popup back and tests the open flag before it touches the view, so
    // the entry of a closed popup is passed over. With the phone popup above the password popup,
    // either can be found by its type.
    template<typename T> T *topPopup()
    {
        for (auto it = ui->popups.rbegin(); it != ui->popups.rend(); ++it)
            if (it->open)
                if (auto *v = qobject_cast<T *>(it->view))
                    return v;
        return nullptr;
    }

    // Stands in for reading the text message: the code comes straight from the service's store. It
    // is kept by purpose, country and number, so a "bind" code is not found under "register". An
    // empty string means that none was stored.
    QString code(const QString &type, const QString &country, const QString &phone)
    {
        return service().store().smsCode(type, country, phone).value_or(QString());
    }

    // Asks the service directly and leaves the page on show alone, so a test can still sign in
    // through the login page afterwards. A RequestError counts as a refusal; any other exception
    // goes on to the caller.
    bool canSignIn(const QString &login, const QString &password)
    {
        try {
            return TestUtil::wait(IndexApi::postLogin(login, password)).isSuccess();
        } catch (const RequestError &) {
            return false;
        }
    }

    // Needs the login page on top. A failed check returns from this helper alone: the failure is
    // recorded, but the calling test carries on with its next line.
    void signInThroughThePage(const QString &login, const QString &password)
    {
        LoginPage *page = top<LoginPage>();
        QVERIFY(page);
        type(page->accountField(), login);
        type(page->passwordField(), password);
        click(page->loginButton());
        QTRY_VERIFY(top<TabPage>());
    }

private slots:
    // The settings file and the database directory are pointed at scratch folders first, before
    // the service, the account actions or any page can read or write stored data.
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("register") + "/prefs.ini");
        ImDb::useDirectory(TestUtil::scratchDir("register_db"));
        // With no transition time a pushed page is in place at once, and clicks do not land on a
        // page that is still sliding.
        MyNavigator::cupertinoDurationMs = 0;
        MyNavigator::fromBottomDurationMs = 0;
        // One hour, 3,600,000 ms, is far longer than the run, so the periodic moments poll adds no
        // requests of its own.
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
        SmsCountdown::tickIntervalMs = 1000;
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        // Carol and erin get no phone, which both password popup tests depend on. Dave needs one
        // for recovery and for the refusal of a number already taken, so he is filled in field by
        // field.
        service().addUser("carol", "carol123", "Carol");
        service().addUser("erin", "erin123", "Erin");
        ServiceUser dave;
        dave.username = "dave";
        dave.password = "dave123";
        dave.countryNum = "852";
        dave.phone = "51234567";
        service().addUser(dave);
        ui = std::make_unique<RecordingUi>();
        Global::initSystemInfo();
        SubscribeAction::init();
        ImMessageAction::init();
        picture = TestUtil::scratchDir("register_pictures") + "/me.png";
        // The picture is wider than high on purpose: the crop to a square then has a position that
        // can be checked, which a square picture would not give.
        QImage img(120, 80, QImage::Format_RGB32);
        img.fill(QColor(0xFF3366CC));
        QVERIFY(img.save(picture));
    }

    // The picker is static and its lambda holds this test object, so it is emptied before the
    // object goes away.
    void cleanupTestCase() { RegisterPage::pickImage = {}; }

    // Request, UserAction, AppRouter and Global keep static state that outlives a root, so it is
    // put back before the new root pushes its first page. If the check at the end fails, Qt Test
    // skips the test function.
    void init()
    {
        window = std::make_unique<FakeWindowListener>();
        Request::resetForTest();
        UserAction::resetHooks();
        AppWiring::install();
        AppRouter::setUp();
        AppRouter::pathList().clear();
        AppRouter::loginShown = false;
        Global::userInfo().set({});
        service().clearScripts();
        service().clearRequests();
        ui->toasts.clear();
        ui->dialogs.clear();
        ui->popups.clear();
        ui->sheets.clear();
        root = std::make_unique<ImApp>();
        root->resize(500, 500);
        root->show();
        nav()->pushNamed("/", RouteTransition::none);
        QVERIFY(top<LoginPage>());
    }

    // The sign-out is waited for while the root still exists, since pages may react to it. The
    // root then goes before the window listener, the reverse of the order in which init made them.
    void cleanup()
    {
        if (Global::isLogin())
            TestUtil::wait(UserAction::clearLoginInfo());
        root.reset();
        window.reset();
    }

    void registerWithAvatarAndSignIn()
    {
        click(top<LoginPage>()->registerLink());
        QTRY_VERIFY(top<RegisterPage>());
        RegisterPage *page = top<RegisterPage>();
        QVERIFY(window->log.contains("size 500x800"));
        QVERIFY(window->log.contains("resizable off"));
        // The log shows the size the page asked for. The root is given that size here by hand, so
        // the whole form has room and the clicks land on visible widgets.
        root->resize(500, 800);

        // The avatar: the album, the square crop, the upload.
        RegisterPage::pickImage = [this] { return picture; };
        click(page->avatarFrame());
        QTRY_COMPARE(ui->sheets.size(), 1);
        QCOMPARE(ui->sheets.last().items.size(), 2);
        QCOMPARE(ui->sheets.last().items.at(0).title, QStringLiteral("Camera"));
        // Item 0 is the camera, so item 1 is the album, which ends in the pickImage function set
        // above.
        ui->chooseSheetItem(1);
        QTRY_VERIFY(topPopup<AvatarCropper>());
        AvatarCropper *crop = topPopup<AvatarCropper>();
        // The largest square in a 120x80 picture has a side of 80, and centred it starts at (120 -
        // 80) / 2 = 20.
        QCOMPARE(crop->cropRect(), QRect(20, 0, 80, 80));
        click(crop->doneButton());
        // The form takes the address from the upload's reply, so this also waits for the upload to
        // end before the request is looked at.
        QTRY_VERIFY(page->value("avatar").startsWith("https://"));
        const auto upload = service().lastRequest("upload_avatar");
        QVERIFY(upload);
        // The type travels encrypted and has to be opened with the service's key. The file itself
        // arrives as a JPEG of the cropped 80x80 area, although a PNG of 120x80 was picked.
        QCOMPARE(service().decryptWithServiceKey(upload->field("type")), QString("avatar"));
        QVERIFY(QImage::fromData(upload->file("file")->data, "JPEG").size() == QSize(80, 80));

        type(page->nameField(), "Neo");
        type(page->phoneField()->numberField(), "13900000002");
        click(page->countdown()->sendButton());
        QTRY_VERIFY(page->countdown()->isCounting());
        const QString sent = code("register", "86", "13900000002");
        QCOMPARE(sent.size(), 6);
        type(page->passwordField(), "neo-pass");
        type(page->confirmField(), "neo-pass");
        click(page->agreementRow());

        // Refused first: a wrong code, then two different passwords. Every field stays.
        type(page->codeField(), "000000" == sent ? "111111" : "000000");
        // The wrong code is "111111" if the service happened to send "000000", so this try is
        // refused whatever code was drawn.
        click(page->registerButton());
        QTRY_COMPARE(ui->toasts, (QStringList { "Verification code error" }));
        type(page->codeField(), sent);
        type(page->confirmField(), "other-pass");
        click(page->registerButton());
        QTRY_COMPARE(ui->toasts.size(), 2);
        QCOMPARE(ui->toasts.last(), QStringLiteral("The two passwords do not match"));
        // The same page object is still on top, so the form was kept and not rebuilt. The code
        // typed above is used again below, which shows that the refused tries did not use it up.
        QCOMPARE(top<RegisterPage>(), page);
        QCOMPARE(page->value("name"), QStringLiteral("Neo"));
        QCOMPARE(page->value("phone"), QStringLiteral("13900000002"));
        QCOMPARE(page->value("sms_code"), sent);
        QCOMPARE(page->nameField()->text(), QStringLiteral("Neo"));
        QVERIFY(page->agreed());
        TestUtil::grab(root.get(), "register_page_filled");

        type(page->confirmField(), "neo-pass");
        // Emptied so that the size entry looked for after the dialog can only come from the return
        // to the login page, not from an earlier step.
        window->log.clear();
        click(page->registerButton());
        QTRY_COMPARE(ui->openDialogs().size(), 1);
        // The account name the service gave is the one to sign in with: the user is told it.
        const ServiceUser *neo = service().store().userByPhone("86", "13900000002");
        QVERIFY(neo && !neo->username.isEmpty());
        QCOMPARE(ui->topDialog()->message,
            "Registration successful, please go to login\nYour account name is " + neo->username
                + ": sign in with it or with your phone number");
        ui->pressConfirm();
        QTRY_VERIFY(top<LoginPage>());
        // A depth of 1 means the registration page and the login page under it were not left on
        // the stack.
        QCOMPARE(nav()->depth(), 1);
        QVERIFY(window->log.contains("size 500x500"));
        QVERIFY(canSignIn(neo->username, "neo-pass"));

        signInThroughThePage("13900000002", "neo-pass");
        QCOMPARE(Global::userInfo().value().value("name").toString(), QStringLiteral("Neo"));
        QVERIFY(Global::userInfo().value().value("avatar").toString().startsWith("https://"));
    }

    // Signed in without a phone: bind one from the password popup, then change the password
    // with the code sent to it.
    void bindPhoneThenChangePassword()
    {
        signInThroughThePage("carol", "carol123");
        auto *password
            = new EditPasswordPage(Global::userInfo().value().value("password").toBool(), nullptr);
        UI::fullScreenPopup(password);
        // The recorder keeps the popup rather than laying it out, so the test gives it a size and
        // shows it; clicks are aimed at the middle of a widget and need real geometry.
        password->resize(375, 600);
        password->show();
        QVERIFY(!password->showsSmsRow());
        TestUtil::grab(password, "password_popup_unbound");
        // No phone to send a code to.
        TestUtil::wait(password->countdown()->send());
        QCOMPARE(ui->toasts, (QStringList { "Please bind phone first" }));
        // The refused send must not start the countdown, or the user would have to wait before
        // trying again with a phone bound.
        QCOMPARE(password->countdown()->seconds(), 0);

        click(password->bindPhoneLink());
        QTRY_VERIFY(topPopup<BondPhonePage>());
        BondPhonePage *bind = topPopup<BondPhonePage>();
        // Carol has no phone yet, so there is no earlier number for the popup to show.
        QVERIFY(!bind->originalPhoneLabel());
        bind->resize(375, 600);
        bind->show();
        TestUtil::grab(bind, "bind_phone_popup");
        type(bind->passwordField(), "carol123");
        type(bind->phoneField()->numberField(), "13900000003");
        click(bind->countdown()->sendButton());
        QTRY_VERIFY(!code("bind", "86", "13900000003").isEmpty());
        type(bind->codeField(), code("bind", "86", "13900000003"));
        click(bind->confirmButton());
        QTRY_VERIFY(!topPopup<BondPhonePage>());
        // The shared user info already holds the new phone when the popup has closed; the password
        // popup underneath takes its code row from that change.
        QCOMPARE(
            Global::userInfo().value().value("phone").toString(), QStringLiteral("13900000003"));
        QCOMPARE(Global::userInfo().value().value("country_num").toString(), QStringLiteral("86"));

        // The code row shows without reopening the popup.
        QVERIFY(password->showsSmsRow());
        TestUtil::grab(password, "password_popup_bound");
        click(password->countdown()->sendButton());
        QTRY_VERIFY(password->countdown()->isCounting());
        const QString sent = code("update_password", "86", "13900000003");
        QVERIFY(!sent.isEmpty());
        // The spaces imitate a code pasted with blanks around it. The change goes through below,
        // so they do not count.
        type(password->codeField(), " " + sent + " ");
        type(password->passwordField(), "carol-new");
        type(password->confirmField(), "carol-new");
        // Return in the last field submits the form just as the done button does.
        QTest::keyClick(password->confirmField()->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY(!topPopup<EditPasswordPage>());
        QCOMPARE(Global::userInfo().value().value("password"), QVariant(true));
        QVERIFY(canSignIn("carol", "carol-new"));
        QVERIFY(!canSignIn("carol", "carol123"));
        QVERIFY(canSignIn("13900000003", "carol-new"));
    }

    // Without a phone the current password confirms the change; a session token alone, or a
    // wrong password, changes nothing.
    void changePasswordWithoutPhone()
    {
        signInThroughThePage("erin", "erin123");
        // Neither a missing nor a wrong current password may set "taken". The last check of this
        // test tries to sign in with it, to prove that the stored password stayed as it was.
        for (const QString &old : { QString(), QStringLiteral("erin-wrong") }) {
            QVERIFY_THROWS_EXCEPTION(
                RequestError, TestUtil::wait(UserApi::updatePassword(old, "taken", "taken", {})));
            QCOMPARE(ui->toasts.last(), QStringLiteral("Incorrect password"));
        }
        auto *password = new EditPasswordPage(true, nullptr);
        UI::fullScreenPopup(password);
        password->resize(375, 600);
        password->show();
        QVERIFY(!password->showsSmsRow());
        QVERIFY(password->currentPasswordField()->isVisible());
        TestUtil::grab(password, "password_popup_current");
        type(password->currentPasswordField(), "erin-wrong");
        type(password->passwordField(), "erin-new");
        type(password->confirmField(), "erin-new");
        // The two refusals above left their toasts in the list, and the next comparison expects
        // exactly one.
        ui->toasts.clear();
        click(password->doneButton());
        QTRY_COMPARE(ui->toasts, (QStringList { "Incorrect password" }));
        QVERIFY(topPopup<EditPasswordPage>());

        // Just the current password is typed again: the two new ones are still in the form after
        // the refusal.
        type(password->currentPasswordField(), "erin123");
        QTest::keyClick(password->confirmField()->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY(!topPopup<EditPasswordPage>());
        QVERIFY(canSignIn("erin", "erin-new"));
        QVERIFY(!canSignIn("erin", "erin123"));
        QVERIFY(!canSignIn("erin", "taken"));
    }

    void recoverThroughTheBoundPhone()
    {
        click(top<LoginPage>()->forgotPasswordLink());
        QTRY_VERIFY(top<FindPasswordPage>());
        FindPasswordPage *page = top<FindPasswordPage>();
        QVERIFY(window->log.contains("size 500x700"));
        // The region supplies the country number 852, under which the code is stored. The tests
        // that choose no region look theirs up under 86.
        page->phoneField()->selectRegion("HK");
        type(page->phoneField()->numberField(), "51234567");
        click(page->countdown()->sendButton());
        QTRY_VERIFY(page->countdown()->isCounting());
        const QString sent = code("find_password", "852", "51234567");
        QVERIFY(!sent.isEmpty());
        type(page->codeField(), sent);
        type(page->passwordField(), "dave-new");
        type(page->confirmField(), "dave-new");
        window->log.clear();
        QTest::keyClick(page->confirmField()->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(ui->openDialogs().size(), 1);
        QCOMPARE(ui->topDialog()->message,
            QStringLiteral("Password reset successful, please go to login"));
        ui->pressConfirm();
        QTRY_VERIFY(top<LoginPage>());
        QVERIFY(window->log.contains("size 500x500"));
        // The old password is tried first, while the login page is still on top, because the
        // sign-in that follows replaces that page.
        QVERIFY(!canSignIn("dave", "dave123"));
        signInThroughThePage("dave", "dave-new");
    }

    // The service's own refusals reach the user as its messages.
    void serviceRefusals_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("message");
        // This is dave's number from initTestCase, and country_num is 852 in every row, so the
        // service finds him as its owner.
        QTest::newRow("register a bound phone") << "register"
                                                << "51234567"
                                                << "The phone number is already registered";
        QTest::newRow("recover an unknown phone") << "find_password"
                                                  << "10000000"
                                                  << "The phone number is not registered";
        QTest::newRow("no phone") << "register"
                                  << ""
                                  << "Please enter your phone number";
    }

    void serviceRefusals()
    {
        QFETCH(QString, type);
        QFETCH(QString, phone);
        QFETCH(QString, message);
        Form form { { "type", type }, { "country_num", "852" }, { "phone", phone } };
        QVERIFY_THROWS_EXCEPTION(RequestError, TestUtil::wait(IndexApi::postSendSms(form)));
        // The list holds this one message because init runs before each data row. The empty
        // optional below shows that a refused request stored no code.
        QCOMPARE(ui->toasts, (QStringList { message }));
        QVERIFY(!service().store().smsCode(type, "852", phone));
    }
};

// Creates the application and runs the slots in the order of their declaration. The moc include
// that follows is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestAccountRegister)
#include "tst_account_register.moc"
