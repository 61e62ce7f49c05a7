// A change of language with pages open: the window header, both tabs and every page on the right
// pane's stack read in the new language at once, without a restart; the stack itself stays.
#include "account/pages/login_page.h"
#include "account/settings/language_page.h"
#include "app/app_wiring.h"
#include "foundation/app_notifier.h"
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
#include "shell/components/hover_bg.h"
#include "shell/components/input_field.h"
#include "shell/components/list_cell.h"
#include "shell/components/quil_button_widget.h"
#include "shell/tab_page.h"
#include "support/coro_wait.h"
#include "support/fake_window_listener.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/stale_texts.h"
#include "support/test_util.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <memory>

namespace {
// Builds a deep stack of pages in one language, switches to the other from the language page and
// searches the whole window for texts that did not follow. The setup lives in the test itself,
// because the starting language differs by data row and must be set before the first page is
// built. openPages makes the stack, StaleTexts reads the window before and after the switch, and a
// final walk back down shows that each page survived. The service and its two befriended accounts
// are shared by both rows.
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}
} // namespace

class TestAccountLanguage : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<FakeWindowListener> window;
    std::unique_ptr<ImApp> root;
    // Ids on the service, kept for the whole run; the accounts are made once and never removed.
    qint64 alice = 0, bob = 0;

    MyNavigator *nav() const { return root->navigator(); }
    // The right pane's stack, separate from the window's own, which holds the sign-in page and
    // then the home page.
    static MyNavigator *pane() { return AppRouter::innerNavigator(); }

    // Needs the sign-in page on top, and returns once the home page is shown and the start-up work
    // is done. It does not wait for the socket.
    void signIn()
    {
        auto *login = qobject_cast<LoginPage *>(nav()->topPage());
        QVERIFY(login);
        login->accountField()->lineEdit()->setFocus();
        QTest::keyClicks(login->accountField()->lineEdit(), "alice");
        QTest::keyClicks(login->passwordField()->lineEdit(), "alice123");
        click(login->loginButton());
        QTRY_VERIFY(qobject_cast<TabPage *>(nav()->topPage()));
        QTRY_VERIFY(UserAction::initDone);
    }

    // The pages a user may have open when reaching the language page through Me.
    void openPages()
    {
        AppRouter::toChat(
            { { "user_id", QString::number(bob) }, { "group_id", "" }, { "title", "Bob" } });
        // Route names carry their query, so only the part before "?" is compared.
        QTRY_COMPARE(pane()->topName().section('?', 0, 0), QStringLiteral("/pages/chat"));
        for (const QString &path :
            { "/pages/info?user_id=" + QString::number(bob), QStringLiteral("/pages/myinfo"),
                QStringLiteral("/pages/wallet"), QStringLiteral("/pages/system_notify"),
                QStringLiteral("/pages/smart_screen"), QStringLiteral("/pages/my"),
                QStringLiteral("/pages/settings"), QStringLiteral("/pages/devices"),
                QStringLiteral("/pages/setting"), QStringLiteral("/pages/my"),
                QStringLiteral("/pages/settings"), QStringLiteral("/pages/language") }) {
            // Each push must deepen the stack by exactly one before the next starts. "/pages/my"
            // and "/pages/settings" come twice in the list, and the second visit has to add a page
            // too instead of returning to the first.
            const int depth = pane()->depth();
            AppRouter::navigateTo(path);
            QTRY_COMPARE(pane()->depth(), depth + 1);
        }
        QTRY_VERIFY(qobject_cast<LanguagePage *>(pane()->topPage()));
    }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("account_language") + "/prefs.ini");
        ImDb::useDirectory(TestUtil::scratchDir("account_language_db"));
        MyNavigator::cupertinoDurationMs = 0;
        MyNavigator::fromBottomDurationMs = 0;
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        // Only the ids are kept, as the tests need no access to the user records.
        alice = (*svc)->addUser("alice", "alice123", "Alice").id;
        bob = (*svc)->addUser("bob", "bob123", "Bob").id;
        (*svc)->store().makeFriends(alice, bob);
        ui = std::make_unique<RecordingUi>();
        Global::initSystemInfo();
        SubscribeAction::init();
        AppWiring::installMessagingHooks();
        ImMessageAction::init();
    }

    void cleanup()
    {
        // Runs after every data row, so the second row starts signed out and with no window from
        // the first.
        if (Global::isLogin())
            TestUtil::wait(UserAction::clearLoginInfo());
        root.reset();
        window.reset();
        // The notifier is a single instance that outlives the window, so the language chosen in a
        // row would otherwise stay behind.
        AppNotifier::instance().setLocaleValue(QStringLiteral("en_US"));
    }

    void everyOpenPageFollows_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // The position of the target language on the language page: Chinese at 0, English at 1.
        QTest::addColumn<int>("row");
        QTest::newRow("English to Chinese") << "en_US"
                                            << "zh_CN" << 0;
        QTest::newRow("Chinese to English") << "zh_CN"
                                            << "en_US" << 1;
    }

    void everyOpenPageFollows()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, row);
        // Comes before the root is built, so that every page is first made in the starting
        // language and the switch has something to change.
        AppNotifier::instance().setLocaleValue(from);
        window = std::make_unique<FakeWindowListener>();
        Request::resetForTest();
        UserAction::resetHooks();
        AppWiring::install();
        AppRouter::setUp();
        AppRouter::pathList().clear();
        AppRouter::loginShown = false;
        Global::userInfo().set({});
        root = std::make_unique<ImApp>();
        root->resize(1100, 760);
        root->show();
        nav()->pushNamed("/", RouteTransition::none);
        signIn();
        openPages();
        // The stack before the switch, repeated entries included. The same names in the same order
        // must be found afterwards.
        const QStringList routes = pane()->routeNames();
        // The service's own texts, shown as they come: names, and the titles of work tools.
        const QStringList data { "Alice", "Bob", "Wallet", "Quick service" };
        // Before the switch the window reads in one language; the check sees the other.
        QCOMPARE(StaleTexts::of(root.get(), from, data).join(" | "), QString());
        // Shows that the search does find foreign texts. Without this, the empty result after the
        // switch could also come from a search that sees nothing.
        QVERIFY(!StaleTexts::of(root.get(), to, data).isEmpty());

        auto *page = qobject_cast<LanguagePage *>(pane()->topPage());
        QTRY_COMPARE(page->rows().size(), 3);
        click(page->rows().at(row).first->row());
        // The stored choice changes first; the texts are read only after it has.
        QTRY_COMPARE(LanguagePage::currentChoice(), to);
        QCOMPARE(pane()->routeNames(), routes);
        QCOMPARE(StaleTexts::of(root.get(), to, data).join(" | "), QString());
        // The texts the issue named, by sight.
        const auto texts = [this] {
            QStringList out;
            // The search covers children at every depth, hidden ones too, so labels on pages lower
            // in the stack are included.
            for (QLabel *l : root->findChildren<QLabel *>())
                out << l->text();
            return out;
        };
        // lg gives the text in the current language, so one list of English keys serves both rows;
        // a failure prints the missing key.
        for (const char *t : { "Search", "Clear pages", "Contacts Book", "My info" })
            QVERIFY2(texts().contains(lg(QString::fromLatin1(t))), t);
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        TestUtil::grab(root.get(), "language_switched_to_" + to);
        // Back down the stack, each page shows as it was, in the new language.
        while (pane()->depth() > 1) {
            // Stops with one page left, the bottom of the pane's stack.
            pane()->pop();
            // The page beneath must exist and be shown, not merely become the top entry.
            QTRY_VERIFY(pane()->topPage() && pane()->topPage()->isVisible());
        }
    }
};

QTEST_MAIN(TestAccountLanguage)
#include "tst_account_language.moc"
