// The account forms against the local service: the SMS countdown, the phone entry, the licence
// tick and the licence and privacy pages, the password popup's rules, and every form's fields as
// the service receives them.
#include "account/register/find_password_page.h"
#include "account/register/phone_field.h"
#include "account/register/register_page.h"
#include "account/register/sms_countdown.h"
#include "account/security/bond_phone_page.h"
#include "account/security/edit_password_page.h"
#include "account/settings/settings_page.h"
#include "foundation/api/index_api.h"
#include "foundation/app_notifier.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/l10n_localizations.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "foundation/widget_ui.h"
#include "shell/components/hover_bg.h"
#include "shell/components/input_field.h"
#include "shell/components/list_cell.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/small_button.h"
#include "support/coro_wait.h"
#include "support/fake_window_listener.h"
#include "support/local_service_fixture.h"
#include "support/log_recorder.h"
#include "support/recording_ui.h"
#include "support/shown_texts.h"
#include "support/test_util.h"

#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// The event goes straight to the given widget even if another one covers it. A test about what
// lies on top has to look up its target by position, as overlayTakesTheSecondClick does.
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

// Replaces the field's content: without the clear, the keys would be added to what is already
// there. Real key events are sent, so the field's own input handling takes part.
void type(InputField *field, const QString &text)
{
    field->lineEdit()->setFocus();
    field->lineEdit()->clear();
    QTest::keyClicks(field->lineEdit(), text);
}

// Comparisons with this list check the order of the fields as well as their names.
QStringList names(const ServiceRequest &r)
{
    return r.fieldNames();
}

} // namespace

class TestAccountForms : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<FakeWindowListener> window;
    // The addresses handed to the router's URL opener, in the order they were asked for.
    QStringList opened;

    LocalService &service() { return svc->service(); }

    // A session for `login` without the signed-in start-up: the token and the user info stored.
    void signIn(const QString &login, const QString &password)
    {
        const ResponseMap res = TestUtil::wait(IndexApi::postLogin(login, password));
        // A failed check leaves only this helper: the calling test is marked as failed but runs
        // on.
        QVERIFY(res.isSuccess());
        TestUtil::wait(UserAction::update(res.data().toMap()));
        QVERIFY(Global::isLogin());
    }

    // The popup view of the kind on top of the recording UI.
    template<typename T> T *topPopup()
    {
        // Searches from the newest popup down and passes over closed ones and views of another
        // type. The result is null when no open popup has the wanted view, so callers check it
        // first.
        for (auto it = ui->popups.rbegin(); it != ui->popups.rend(); ++it)
            if (it->open)
                if (auto *v = qobject_cast<T *>(it->view))
                    return v;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // The settings are pointed at a scratch file before anything else runs, because signing in
        // later stores a token there.
        LocalStorage::useSettingsFile(TestUtil::scratchDir("account_forms") + "/prefs.ini");
        LogRecorder::install();
        LocalService::Options options;
        // An RSA block under a 1024-bit key is 128 bytes long, padding included, which is what
        // makes the 400 characters of unencodableFieldSendsNothing too long.
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        // Two accounts with the same password, one without a phone and one with: passwordPopup
        // picks between them to get the unbound and the bound form.
        service().addUser("nophone", "pass123", "No Phone");
        ServiceUser withPhone;
        withPhone.username = "withphone";
        withPhone.password = "pass123";
        withPhone.phone = "13800000001";
        service().addUser(withPhone);
        ui = std::make_unique<RecordingUi>();
        window = std::make_unique<FakeWindowListener>();
        // Addresses are noted and reported as opened, so no browser starts during the run.
        AppRouter::setUrlOpener([this](const QUrl &u) {
            opened.append(u.toString());
            return true;
        });
        // At 5 ms a tick, a count from 90 takes roughly half a second, well inside the 5000 ms
        // that countdown() allows. A test that needs the count to stand still has to raise this
        // and put it back.
        SmsCountdown::tickIntervalMs = 5;
    }

    void cleanupTestCase()
    {
        // The opener captured this object, so it is taken out before the object goes away.
        AppRouter::setUrlOpener({});
        window.reset();
    }

    void init()
    {
        // Installed anew before each test, so a test that works with another UI does not pass it
        // on to the next.
        UI::install(ui.get());
        Request::resetForTest();
        // Scripted replies go as well: one that a failed test left unused would otherwise answer a
        // request of the next test.
        service().clearScripts();
        service().clearRequests();
        ui->toasts.clear();
        ui->dialogs.clear();
        ui->popups.clear();
        ui->sheets.clear();
        ui->loadingShown.clear();
        opened.clear();
    }

    void cleanup()
    {
        // Qt Test runs this after each data row too, so a row that needs a session signs in for
        // itself.
        if (Global::isLogin()) {
            LocalStorage::remove(QStringLiteral("token"));
            Global::userInfo().set({});
        }
    }

    void countdown_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("closePage");
        QTest::addColumn<QList<int>>("shown");
        QList<int> all;
        // Both ends are included: from 90 down to 0 makes 91 values, the last being the one at
        // which the button returns.
        for (int s = SmsCountdown::kStartSeconds; s >= 0; --s)
            all << s;
        QTest::newRow("sent: 90 to 1, then the button") << true << false << all;
        QTest::newRow("refused: no count") << false << false << QList<int>();
        // Only the first value is expected, since the page is destroyed before the first tick can
        // be handled.
        QTest::newRow("page gone: the timer goes with it") << true << true << QList<int> { 90 };
    }

    void countdown()
    {
        QFETCH(bool, accepted);
        QFETCH(bool, closePage);
        QFETCH(QList<int>, shown);
        auto page = std::make_unique<QWidget>();
        int requests = 0;
        // The send function is a coroutine that never suspends, so its answer is known by the time
        // click() returns. That is why the request count and the first label are checked below
        // without waiting.
        auto *countdown = new SmsCountdown(
            [&requests, accepted]() -> QCoro::Task<bool> {
                ++requests;
                co_return accepted;
            },
            page.get());
        page->show();
        QList<int> seen;
        QStringList labels;
        // The label is read inside the signal handler, so this also checks that the text is
        // already up to date when secondsChanged is emitted.
        connect(countdown, &SmsCountdown::secondsChanged, this, [&](int s) {
            seen << s;
            if (s == 90 || s == 1)
                labels << countdown->secondsLabel()->text();
        });
        QVERIFY(countdown->sendButton()->isVisible());
        click(countdown->sendButton());
        QCOMPARE(requests, 1);
        if (closePage) {
            // The guarded pointer turns null when the timer is destroyed, which shows that it went
            // with the page and was not merely stopped.
            QPointer<QTimer> timer(countdown->timer());
            QVERIFY(timer);
            page.reset();
            QVERIFY(!timer);
            // 30 ms would hold about six ticks, so a count that went on would show up as extra
            // values in the list.
            QTest::qWait(30);
            QCOMPARE(seen, shown);
            return;
        }
        if (accepted) {
            QVERIFY(!countdown->sendButton()->isVisible());
            QCOMPARE(countdown->secondsLabel()->text(), QStringLiteral("90 s"));
            QTRY_VERIFY_WITH_TIMEOUT(countdown->seconds() == 0, 5000);
            QCOMPARE(labels, (QStringList { "90 s", "1 s" }));
            // At zero the timer is gone altogether; a later send needs a new one.
            QVERIFY(!countdown->timer());
        }
        // For a refused send the expected list is empty: secondsChanged must not have been emitted
        // at all.
        QCOMPARE(seen, shown);
        QVERIFY(countdown->sendButton()->isVisible());
        QVERIFY(!countdown->secondsLabel()->isVisible());
    }

    // A page's own send: the service's refusal starts nothing and shows its message.
    void refusedCodeKeepsTheButton()
    {
        RegisterPage page;
        page.show();
        type(page.phoneField()->numberField(), "13900000009");
        // The refusal is meant for the first send only. The second send below, on the same page
        // and with the same number, goes through and starts the count at its full value.
        service().script("POST", "send_sms", ServiceReply::error(400, "Too many codes"), 1);
        // Waiting on the send itself, not on a click, means the reply has been dealt with before
        // the checks begin.
        TestUtil::wait(page.countdown()->send());
        QCOMPARE(page.countdown()->seconds(), 0);
        QCOMPARE(ui->toasts, (QStringList { "Too many codes" }));
        QVERIFY(!ui->loadingVisible);
        TestUtil::wait(page.countdown()->send());
        QCOMPARE(page.countdown()->seconds(), SmsCountdown::kStartSeconds);
    }

    void agreement_data()
    {
        // Each entry is one click: "row" flips the tick, and "licence" follows the link inside
        // that row. The last two rows show that following the link leaves the tick as it was,
        // whether off or on.
        QTest::addColumn<QStringList>("taps");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("licenceOpened");
        QTest::newRow("at first") << QStringList {} << false << 0;
        QTest::newRow("ticked") << QStringList { "row" } << true << 0;
        QTest::newRow("ticked twice") << QStringList { "row", "row" } << false << 0;
        QTest::newRow("licence alone") << QStringList { "licence" } << false << 1;
        QTest::newRow("ticked, then licence") << QStringList { "row", "licence" } << true << 1;
    }

    void agreement()
    {
        QFETCH(QStringList, taps);
        QFETCH(bool, enabled);
        QFETCH(int, licenceOpened);
        RegisterPage page;
        page.show();
        for (const QString &t : taps)
            click(t == "row" ? page.agreementRow() : page.licenseLink());
        // The tick and the button are compared with the same expected value, as the button must
        // follow the tick in both directions.
        QCOMPARE(page.agreed(), enabled);
        QCOMPARE(page.registerButton()->isEnabled(), enabled);
        QTRY_COMPARE(opened.size(), licenceOpened);
        if (licenceOpened)
            QVERIFY(opened.first().endsWith("/license.html"));
        // Clicked in both states on purpose: with the tick off the button is disabled, and the
        // click must lead to nothing.
        click(page.registerButton());
        if (enabled) {
            // No field has been filled in, yet the request goes out: the tick is the only thing
            // that holds the button back.
            QTRY_COMPARE(service().requestsTo("register").size(), 1);
            // The page is a local object, so the test lets the submission finish before the page
            // is destroyed.
            QTRY_VERIFY(!ui->loadingVisible);
        } else {
            // An absence can only be checked after giving a request the time to arrive.
            QTest::qWait(50);
            QVERIFY(service().requestsTo("register").isEmpty());
            QVERIFY(ui->loadingShown.isEmpty());
        }
    }

    void phoneEntry_data()
    {
        // The search text covers the start of a name, a dial code with its plus sign, and a part
        // of a name that contains a space.
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("dialCode");
        QTest::newRow("Hong Kong") << "hong"
                                   << "HK"
                                   << "852";
        QTest::newRow("by dial code") << "+44"
                                      << "GB"
                                      << "44";
        QTest::newRow("United States") << "united st"
                                       << "US"
                                       << "1";
    }

    void phoneEntry()
    {
        QFETCH(QString, search);
        QFETCH(QString, region);
        QFETCH(QString, dialCode);
        RegisterPage page;
        page.show();
        // The form starts with 86 before anything is chosen, so each row's choice is a real
        // change.
        QCOMPARE(page.value("country_num"), QStringLiteral("86"));
        QVERIFY(page.phoneField()->countryText().endsWith("+86"));
        click(page.phoneField()->countryButton());
        auto *picker = topPopup<CountryPicker>();
        QVERIFY(picker);
        QCOMPARE(picker->searchField()->hintText(), QStringLiteral("Search country"));
        type(picker->searchField(), search);
        QVERIFY2(
            picker->shownRegions().contains(region), qPrintable(picker->shownRegions().join(',')));
        // The wanted region would also be in an unfiltered list, so the list must have become
        // shorter as well.
        QVERIFY(picker->shownRegions().size() < PhoneField::countries().size());
        // The choice is made by region code and has to reach both the value the form sends and the
        // text on the country button.
        picker->choose(region);
        QCOMPARE(page.value("country_num"), dialCode);
        QVERIFY(page.phoneField()->countryText().endsWith("+" + dialCode));
        // No length check and no formatting: the number is kept as typed.
        type(page.phoneField()->numberField(), "5123 45-6");
        QCOMPARE(page.value("phone"), QStringLiteral("5123 45-6"));
    }

    // The licence and privacy links lead to the service the client talks to, which serves them.
    void legalPagesOfTheServiceInUse()
    {
        RegisterPage page;
        page.show();
        click(page.licenseLink());
        SettingsPage settings;
        settings.show();
        // The rows of the settings page may not be there as soon as it is shown, so the test waits
        // for one before clicking.
        QTRY_VERIFY(settings.row("Privacy policy"));
        click(settings.row("User agreement")->row());
        click(settings.row("Privacy policy")->row());
        QTRY_COMPARE(opened.size(), 3);
        const QString origin = svc->baseUrl().toString();
        // The licence link on the register page and the user agreement row in the settings lead to
        // the same page, so its address is expected twice.
        QCOMPARE(opened,
            (QStringList {
                origin + "/license.html", origin + "/license.html", origin + "/privacy.html" }));
        QNetworkAccessManager nam;
        // Entries 0 and 2 are the two different pages; entry 1 repeats the first.
        for (const QString &url : { opened.at(0), opened.at(2) }) {
            QNetworkRequest req { QUrl(url) };
            // This network manager is separate from the client's own, so it has to be given the
            // fixture's TLS settings for the service.
            req.setSslConfiguration(svc->sslConfiguration());
            // The caller owns the reply. Here it is freed at the end of each pass, before the
            // manager that made it.
            std::unique_ptr<QNetworkReply> reply(nam.get(req));
            QTRY_VERIFY(reply->isFinished());
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            QVERIFY(reply->header(QNetworkRequest::ContentTypeHeader)
                        .toString()
                        .startsWith("text/html"));
            // A status and a content type would also fit an empty body, so a heading is looked for
            // in the text itself.
            QVERIFY(reply->readAll().contains("<h2>"));
        }
    }

    void passwordPopup_data()
    {
        QTest::addColumn<bool>("bound");
        QTest::addColumn<bool>("hasPassword");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("toast");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("sentCode");
        QTest::addColumn<QString>("sentOld");
        // The two sets of fields: an account without a phone sends no sms_code at all, not even an
        // empty one, while a bound account sends it after the three passwords.
        const QStringList three { "old_password", "password", "confirm_password" };
        const QStringList four = three + QStringList { "sms_code" };
        // Where a toast is expected the test returns before any request is read, so the last three
        // columns are only fillers in these rows.
        QTest::newRow("bound, empty code") << true << true << "" << true << QStringList() << ""
                                           << "";
        QTest::newRow("bound, blank code") << true << true << "  " << true << QStringList() << ""
                                           << "";
        // The code confirms the change: what the hidden current password field holds is not sent.
        QTest::newRow("bound, padded code") << true << true << " 12 " << false << four << "12"
                                            << "";
        QTest::newRow("unbound, empty") << false << true << "" << false << three << ""
                                        << "pass123";
        QTest::newRow("unbound, blank") << false << true << "  " << false << three << ""
                                        << "pass123";
        QTest::newRow("unbound, padded") << false << true << " 12 " << false << three << ""
                                         << "pass123";
        // No password yet: there is nothing to ask for.
        QTest::newRow("unbound, first password") << false << false << "" << false << three << ""
                                                 << "";
    }

    void passwordPopup()
    {
        QFETCH(bool, bound);
        QFETCH(bool, hasPassword);
        QFETCH(QString, code);
        QFETCH(bool, toast);
        QFETCH(QStringList, fields);
        QFETCH(QString, sentCode);
        QFETCH(QString, sentOld);
        signIn(bound ? "withphone" : "nophone", "pass123");
        // The reply is scripted for one request. The rows that follow sign in with pass123 again,
        // so the account's password has to stay the same throughout.
        service().script("POST", "user/update_password", ServiceReply::ok(), 1);
        auto *page = new EditPasswordPage(hasPassword);
        // The page is put up through the UI, so that the test can see from the popup record
        // whether the form closed itself.
        UI::fullScreenPopup(page);
        page->show();
        QCOMPARE(page->showsSmsRow(), bound);
        QCOMPARE(!page->bindPhoneLink()->isHidden(), !bound);
        // The current password is asked for only where no code can confirm the change and a
        // password exists. For an unbound account without a password both the code row and this
        // field are missing.
        QCOMPARE(page->asksCurrentPassword(), !bound && hasPassword);
        // isVisibleTo judges the field relative to the page, so the result does not depend on
        // whether the page itself is on the screen.
        QCOMPARE(page->currentPasswordField()->isVisibleTo(page), !bound && hasPassword);
        // Typed even where the rows are hidden: what they hold must not be sent then.
        QTest::keyClicks(page->codeField()->lineEdit(), code);
        type(page->currentPasswordField(), "pass123");
        type(page->passwordField(), "new-pass");
        type(page->confirmField(), "new-pass");
        click(page->doneButton());
        if (toast) {
            // A short wait, so that a request sent by mistake would have reached the service
            // before the check.
            QTest::qWait(20);
            QCOMPARE(ui->toasts, (QStringList { "Enter sms code" }));
            QVERIFY(service().requestsTo("user/update_password").isEmpty());
            QVERIFY(ui->popups.last().open);
            return;
        }
        // The popup closes once the change was accepted, so after this the request is certain to
        // have been recorded.
        QTRY_VERIFY(!ui->popups.last().open);
        const auto sent = service().lastRequest("user/update_password");
        QVERIFY(sent);
        QCOMPARE(names(*sent), fields);
        // The service key turns the three passwords back into text, so what is compared is what
        // the user typed. In the bound row the current password was typed as well but must arrive
        // empty.
        QCOMPARE(service().decryptWithServiceKey(sent->field("old_password")), sentOld);
        QCOMPARE(service().decryptWithServiceKey(sent->field("password")), QString("new-pass"));
        QCOMPARE(
            service().decryptWithServiceKey(sent->field("confirm_password")), QString("new-pass"));
        // The code is compared as received, with its blanks removed: " 12 " arrives as "12". For a
        // form without the field the expected value is empty.
        QCOMPARE(sent->field("sms_code"), sentCode);
        // The stored user info has to say that a password exists now, also in the row that began
        // without one.
        QCOMPARE(Global::userInfo().value().value("password"), QVariant(true));
    }

    // Every label of the password popup reads whole, in either language, and its fields start
    // in one column.
    void passwordPopupLabels_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en") << "en_US";
        QTest::newRow("zh") << "zh_CN";
    }

    void passwordPopupLabels()
    {
        QFETCH(QString, locale);
        AppNotifier::instance().setLocaleValue(locale);
        // The guard puts English back even when a check returns early; the other tests compare
        // English texts.
        const auto restore
            = qScopeGuard([] { AppNotifier::instance().setLocaleValue(QStringLiteral("en_US")); });
        // The account without a phone brings up the row for the old password, so there are three
        // labels to measure.
        signIn("nophone", "pass123");
        EditPasswordPage page(true);
        page.resize(375, 600);
        page.show();
        // Sizes are final only after the window has been laid out and exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QStringList texts;
        QList<int> fieldsAt;
        for (QLabel *l : page.findChildren<QLabel *>()) {
            // Only labels placed directly in one of the form's boxes count. The heading and the
            // hint texts elsewhere on the page are left out.
            if (!l->isVisible() || !l->parentWidget()->objectName().startsWith("securityBox"))
                continue;
            texts << l->text();
            // A label narrower than its text would be cut. The width is measured with the label's
            // own font, inside its margins.
            QVERIFY2(l->contentsRect().width() >= l->fontMetrics().horizontalAdvance(l->text()),
                qPrintable(l->text()));
        }
        for (InputField *f :
            { page.currentPasswordField(), page.passwordField(), page.confirmField() })
            fieldsAt << f->mapTo(&page, QPoint()).x();
        QCOMPARE(texts,
            (QStringList { lg("Old password"), lg("New password"), lg("Confirm password") }));
        // The expected list is the first edge repeated three times, so equality means that all the
        // fields start at the same x.
        QCOMPARE(fieldsAt, (QList<int>(3, fieldsAt.first())));
        TestUtil::grab(&page, "password_popup_labels_" + locale);
    }

    // Each form as the service receives it: names in order, and which values are encoded.
    void formFields_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("fields");
        // This list needs one entry for each name in the fields column, since the test walks both
        // with the same index.
        QTest::addColumn<QStringList>("plain"); // value as received, "" for an encoded field
        QTest::addColumn<QStringList>("decoded"); // encoded fields, decoded, in order
        QTest::newRow("registration")
            << "register"
            << "register"
            << QStringList { "avatar", "name", "country_num", "phone", "sms_code", "password",
                   "confirm_password", "invite_code" }
            << QStringList { "", "Neo", "86", "139", "55", "pw 1", "pw 2", "" } << QStringList {};
        // The three forms share the send_sms route and differ in the type they send, which travels
        // encoded: register, find_password or bind.
        QTest::newRow("registration code")
            << "register sms"
            << "send_sms" << QStringList { "type", "country_num", "phone" }
            << QStringList { "", "86", "139" } << QStringList { "register" };
        QTest::newRow("recovery") << "find"
                                  << "find_password"
                                  << QStringList { "country_num", "phone", "code", "password",
                                         "confirm_password" }
                                  << QStringList { "86", "139", "55", "pw 1", "pw 2" }
                                  << QStringList {};
        QTest::newRow("recovery code")
            << "find sms"
            << "send_sms" << QStringList { "type", "country_num", "phone" }
            << QStringList { "", "86", "139" } << QStringList { "find_password" };
        QTest::newRow("binding") << "bind"
                                 << "user/bind_phone"
                                 << QStringList { "password", "country_num", "phone", "code" }
                                 << QStringList { "", "86", "139", "55" } << QStringList { "pw 1" };
        QTest::newRow("binding code")
            << "bind sms"
            << "send_sms" << QStringList { "type", "country_num", "phone" }
            << QStringList { "", "86", "139" } << QStringList { "bind" };
    }

    void formFields()
    {
        QFETCH(QString, form);
        QFETCH(QString, route);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, plain);
        QFETCH(QStringList, decoded);
        // A refusal is scripted for every form, so that none of them moves on and its toast can be
        // checked at the end.
        service().script("POST", route, ServiceReply::error(400, "refused"), 1);
        std::unique_ptr<QWidget> page;
        // The form names pair up by their beginning: "register" and "register sms" fill the same
        // page and differ only in the button clicked at the end.
        if (form.startsWith("register")) {
            auto *p = new RegisterPage;
            page.reset(p);
            type(p->nameField(), "Neo");
            type(p->phoneField()->numberField(), "139");
            type(p->codeField(), "55");
            type(p->passwordField(), "pw 1");
            type(p->confirmField(), "pw 2");
            // Without the tick the register button is disabled and nothing would be sent.
            click(p->agreementRow());
            // The two buttons have different types, so one is cast to QWidget to give the
            // conditional a common type.
            click(form == "register" ? static_cast<QWidget *>(p->registerButton())
                                     : p->countdown()->sendButton());
        } else if (form.startsWith("find")) {
            auto *p = new FindPasswordPage;
            page.reset(p);
            type(p->phoneField()->numberField(), "139");
            type(p->codeField(), "55");
            type(p->passwordField(), "pw 1");
            type(p->confirmField(), "pw 2");
            if (form == "find")
                click(p->confirmButton());
            else
                click(p->countdown()->sendButton());
        } else {
            // Binding a phone belongs to an account, so this is the one branch that needs a
            // session.
            signIn("nophone", "pass123");
            auto *p = new BondPhonePage(QString());
            page.reset(p);
            type(p->passwordField(), "pw 1");
            type(p->phoneField()->numberField(), "139");
            type(p->codeField(), "55");
            click(form == "bind" ? static_cast<QWidget *>(p->confirmButton())
                                 : p->countdown()->sendButton());
        }
        // Waiting for the request is enough to read its fields; the reply is waited for further
        // down through the toast.
        QTRY_VERIFY(service().lastRequest(route));
        const ServiceRequest sent = *service().lastRequest(route);
        QCOMPARE(names(sent), fields);
        QStringList decodedSeen;
        for (int i = 0; i < fields.size(); ++i) {
            const QString v = sent.field(fields.at(i));
            // An empty expected value with something received marks an encoded field, which is
            // decrypted and collected. For the registration's avatar both are empty, so it takes
            // the other branch and is simply compared.
            if (plain.at(i).isEmpty() && !v.isEmpty()) {
                const auto d = service().decryptWithServiceKey(v);
                QVERIFY2(d, qPrintable(fields.at(i)));
                decodedSeen << *d;
            } else {
                QCOMPARE(v, plain.at(i));
            }
        }
        // Comparing the collected list also fails when a field that should be encoded came empty,
        // as it would then be missing here.
        QCOMPARE(decodedSeen, decoded);
        // A refusal keeps every field and is told to the user.
        QTRY_COMPARE(ui->toasts, (QStringList { "refused" }));
        QVERIFY(!ui->loadingVisible);
    }

    // A password the service key cannot hold: the toast, nothing sent, the fields kept.
    void unencodableFieldSendsNothing()
    {
        signIn("nophone", "pass123");
        BondPhonePage page { QString() };
        page.show();
        // 400 characters are more than one block of the 1024-bit service key can hold, so the
        // encoding fails before a request is built.
        const QString tooLong(400, QLatin1Char('x'));
        QTest::keyClicks(page.passwordField()->lineEdit(), tooLong);
        type(page.phoneField()->numberField(), "139");
        click(page.confirmButton());
        QTRY_COMPARE(ui->toasts, (QStringList { "Operation failed" }));
        QVERIFY(!ui->loadingVisible);
        // No reply was scripted, and none is needed: the form must stop before it reaches the
        // service.
        QVERIFY(service().requestsTo("user/bind_phone").isEmpty());
        // The fields keep their content, so the user can shorten the password without entering the
        // rest again.
        QCOMPARE(page.value("password"), tooLong);
        QCOMPARE(page.value("phone"), QStringLiteral("139"));
    }

    // While the overlay shows, a second click on the button lands on the overlay.
    void overlayTakesTheSecondClick()
    {
        // The page sits inside a host that the real UI is built on, so the overlay can lie above
        // the page as it does in the application.
        QWidget host;
        host.resize(500, 700);
        auto *page = new FindPasswordPage(&host);
        page->resize(host.size());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        WidgetUi real(&host);
        // At one tick a minute the count is still at its start value when it is read below. With
        // the 5 ms of the other tests it could already have moved on.
        const int tick = std::exchange(SmsCountdown::tickIntervalMs, 60 * 1000);
        const auto restore = qScopeGuard([tick] { SmsCountdown::tickIntervalMs = tick; });
        // The delayed reply keeps the first request open, and with it the overlay, while the
        // second click is made.
        service().script("POST", "send_sms", ServiceReply::ok().after(300), 1);
        type(page->phoneField()->numberField(), "13800000001");
        QWidget *button = page->countdown()->sendButton();
        const QPoint at = button->mapTo(&host, button->rect().center());
        for (int i = 0; i < 2; ++i) {
            // The target is looked up again on each pass: the first finds the button, the second
            // whatever covers that point by then. A direct click on the button would go round the
            // overlay.
            QWidget *target = host.childAt(at);
            QVERIFY(target);
            QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&host, at));
        }
        QTRY_COMPARE(page->countdown()->seconds(), SmsCountdown::kStartSeconds);
        // Two clicks but a single request: the second never got to the button.
        QCOMPARE(service().requestsTo("send_sms").size(), 1);
    }

    // Every page of these forms in both languages: what each shows, for a person to look at
    // too.
    void pagesInBothLanguages()
    {
        signIn("nophone", "pass123");
        // The expected texts of each page, in the order in which ShownTexts lists them; a change
        // in layout order therefore shows up as well as a changed word.
        struct Shown {
            QStringList reg, country, find, bind, passwordUnbound, passwordBound;
        };
        const QHash<QString, Shown> expected {
            { "zh_CN",
                { { "请输入名字", "🇨🇳 +86", "请输入手机号", "请输入短信验证码", "请输入密码",
                      "请再次输入密码", "我已阅读并同意", "《软件许可协议》", "已有账号？",
                      "去登陆" },
                    { "搜索国家/地区" },
                    { "请使用已绑定的手机号找回，如未绑定，请联系客服找回", "🇨🇳 +86",
                        "请输入手机号", "请输入短信验证码", "请输入密码", "请再次输入密码" },
                    { "绑定手机号", "绑定后可使用手机号登陆", "原手机号为+86 13800000001", "密码",
                        "输入登陆密码", "🇨🇳 +86", "请输入手机号", "验证码", "请输入短信验证码" },
                    { "设置密码", "请先绑定手机号", "旧密码", "输入登陆密码", "新密码",
                        "请输入密码", "确认密码", "请再次输入密码" },
                    { "设置密码", "修改密码短信验证", "验证码", "请输入短信验证码", "新密码",
                        "请输入密码", "确认密码", "请再次输入密码" } } },
            { "en_US",
                { { "Please enter a name", "🇨🇳 +86", "Enter your phone number", "Enter sms code",
                      "Enter the password", "Enter the password again",
                      "I have read and agree to the", "Software License Agreement",
                      "Owned an account?", "Go to login" },
                    { "Search country" },
                    { "Retrieve using a bound phone. If not bound, please contact customer "
                      "service for retrieval",
                        "🇨🇳 +86", "Enter mobile number", "Enter sms code", "Enter the password",
                        "Enter the password again" },
                    { "Bind phone", "After binding, you can login with your phone number",
                        "The original mobile number is +86 13800000001", "Password",
                        "Enter login password", "🇨🇳 +86", "Enter mobile number", "Code",
                        "Enter sms code" },
                    { "Set password", "Please bind your phone number first", "Old password",
                        "Enter login password", "New password", "Enter the password",
                        "Confirm password", "Enter the password again" },
                    { "Set password", "SMS verification for password change", "Code",
                        "Enter sms code", "New password", "Enter the password", "Confirm password",
                        "Enter the password again" } } },
        };
        // English comes last on purpose of order: the language loaded here stays in place for the
        // tests that follow.
        for (const char *locale : { "zh_CN", "en_US" }) {
            QuilLocalizations::load(QLocale(QString::fromLatin1(locale)));
            // A locale missing from the table would yield empty lists, and the comparisons below
            // would then fail.
            const Shown &shown = expected.value(QString::fromLatin1(locale));
            const QString suffix = QStringLiteral("_") + QString::fromLatin1(locale);
            RegisterPage reg;
            reg.resize(500, 760);
            reg.show();
            QVERIFY(!TestUtil::grab(&reg, "register" + suffix).isEmpty());
            QCOMPARE(ShownTexts::of(&reg), shown.reg);
            // No text of the page is cut: each label has the room its text asks for.
            for (QLabel *l : reg.findChildren<QLabel *>()) {
                // Hidden labels may never have been laid out, so their size says nothing.
                if (!l->isVisible() || l->text().isEmpty())
                    continue;
                // A wrapping label is cut when it is too low for its width, and a single-line one
                // when it is narrower than its size hint.
                const bool fits = l->wordWrap() ? l->height() >= l->heightForWidth(l->width())
                                                : l->width() >= l->sizeHint().width();
                QVERIFY2(fits, qPrintable(l->text()));
            }
            auto *picker = new CountryPicker;
            picker->resize(picker->sizeHint());
            picker->search("an");
            QVERIFY(!TestUtil::grab(picker, "country_list" + suffix).isEmpty());
            QCOMPARE(ShownTexts::of(picker), shown.country);
            // The picker has no parent to free it, so it is deleted here before the next language
            // builds another.
            delete picker;
            FindPasswordPage find;
            find.resize(500, 660);
            find.show();
            QVERIFY(!TestUtil::grab(&find, "find_password" + suffix).isEmpty());
            QCOMPARE(ShownTexts::of(&find), shown.find);
            // The old number given here is what fills the line about the original mobile number in
            // the expected texts.
            BondPhonePage bind { "+86 13800000001" };
            bind.resize(375, 600);
            bind.show();
            QVERIFY(!TestUtil::grab(&bind, "bind_phone" + suffix).isEmpty());
            QCOMPARE(ShownTexts::of(&bind), shown.bind);
            for (bool bound : { false, true }) {
                // The same session serves both forms: only the phone in the stored user info
                // changes. It has to be set before the page is built, so that the page opens in
                // the right form.
                QVariantMap user = Global::userInfo().value();
                user.insert("phone", bound ? "13800000001" : "");
                Global::userInfo().set(user);
                EditPasswordPage password(true);
                password.resize(375, 600);
                password.show();
                // The picture's name carries the form and the language, as in
                // "password_bound_zh_CN", so the four pictures do not overwrite one another.
                QVERIFY(!TestUtil::grab(
                    &password, (bound ? "password_bound" : "password_unbound") + suffix)
                             .isEmpty());
                QCOMPARE(
                    ShownTexts::of(&password), bound ? shown.passwordBound : shown.passwordUnbound);
            }
        }
    }

    // Failures name the step and the service's message, never a password or a code.
    void failuresKeepSecretsOffTheConsole()
    {
        // Takes away what earlier tests logged, so that only the lines of this test are examined.
        LogRecorder::take();
        RegisterPage page;
        type(page.phoneField()->numberField(), "139");
        // The code and the password are strings that would not turn up in a log by chance, so
        // finding them means that a field was printed.
        type(page.codeField(), "864209");
        type(page.passwordField(), "hunter2-secret");
        type(page.confirmField(), "hunter2-secret");
        click(page.agreementRow());
        // Two kinds of failure are tried: first a refusal that carries a message, then a
        // connection dropped without an answer. Each has its own way into the log.
        service().script(
            "POST", "register", ServiceReply::error(400, "Verification code error"), 1);
        TestUtil::wait(page.onSubmitForm());
        service().script("POST", "register", ServiceReply::dropped(), 1);
        TestUtil::wait(page.onSubmitForm());
        const QStringList lines = LogRecorder::take();
        // At least one failure line must exist, or the loop below would also pass on an empty log.
        QVERIFY(!lines.filter("[account] registration failed").isEmpty());
        for (const QString &l : lines) {
            // Only the first part of the password is looked for, so a line that shows it shortened
            // is caught too.
            QVERIFY2(!l.contains("hunter2"), qPrintable(l));
            QVERIFY2(!l.contains("864209"), qPrintable(l));
        }
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included below for the
// slots to be found and run.
QTEST_MAIN(TestAccountForms)
#include "tst_gui_account_forms.moc"
