// Theme and language at start, "system" frames, the pending banner slot and the phone sheet.
#include "app/app_wiring.h"
#include "chat/message_coming.h"
#include "foundation/app_notifier.h"
#include "foundation/app_router.h"
#include "foundation/chat_list_refresh_scheduler.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/system_action.h"
#include "messaging/incoming_notifications.h"
#include "shell/in_app_notification.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
// Builds a one-to-one chat: the uuid is the user id behind an underscore, so "a" gives "_a", and
// the group id is left empty.
QVariantMap chat(const QString &user, const QString &title)
{
    return { { "uuid", "_" + user }, { "user_id", user }, { "group_id", "" }, { "title", title } };
}
QVariantMap message(const QString &data, const QString &type = "text")
{
    return { { "type", type }, { "data", data }, { "send_user_id", "x" } };
}
// Gives the user info a username, which is enough to count as signed in here. Setting an empty map
// signs out again.
void signIn()
{
    Global::userInfo().set({ { "username", "neo" } });
}
} // namespace

// Preferences, "system" frames and message banners are driven through static state, so init() puts
// that state back before each test and each data row. Banner tests hand a chat and a message to
// the real sink, wait for the scheduler's delay and then look at what the host shows.
class TestSystemAction : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Owned by the window through its layout. After cleanup() it points to a deleted widget until
    // the next init() sets it anew.
    InAppNotification *host = nullptr;

    // The message widget sits somewhere inside the host's banner. Null means there is no banner,
    // or one that holds something else.
    MessageComing *shownBanner() const
    {
        return host->banner() ? host->banner()->findChild<MessageComing *>() : nullptr;
    }
    // Enters by the same sink that incoming messages use, so the pending slot and the scheduler
    // take part in the test.
    void handOff(const QVariantMap &c, const QVariantMap &m)
    {
        IncomingNotifications::realSinks().handToBanner(c, m);
    }

private slots:
    void initTestCase()
    {
        // Before the scheduler is first made: it keeps the delay it was made with.
        SystemAction::inAppMessageDelay = 40ms;
        SystemAction::inAppMessageDuration = 5000ms;
        InAppNotification::slideDuration = 30ms;
        AppWiring::install();
        // Keeps the stored theme and locale in a scratch file, so the preferences of whoever runs
        // the tests are left alone.
        LocalStorage::useSettingsFile(TestUtil::scratchDir("system_action") + "/prefs.ini");
    }
    void init()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Has no parent yet; addWidget() below gives it to the window.
        host = new InAppNotification;
        auto *page = new QLabel("page");
        page->setAlignment(Qt::AlignCenter);
        page->setStyleSheet("background: #F6F6F6;");
        host->setContentView(page);
        layout->addWidget(host);
        window->resize(475, 340);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        signIn();
        Global::appVisible = true;
        // Replaces what an earlier test may have left: one of them installs a lambda that refers
        // to its own local variable, which is gone once that test returns.
        SystemAction::isCallRinging = [] { return false; };
        // The slots are static, so a message left waiting by one test would otherwise show up in
        // the next.
        SystemAction::pendingInAppChat.reset();
        SystemAction::pendingInAppMessage.reset();
    }
    void cleanup()
    {
        window.reset();
        Global::userInfo().set({});
        Global::appVisible = false;
    }

    void themeAndLocaleFromPreferences_data()
    {
        // An invalid QVariant means that the key is not stored at all, which is a different case
        // from a stored empty string.
        QTest::addColumn<QVariant>("theme");
        QTest::addColumn<QVariant>("locale");
        QTest::addColumn<QString>("themeName");
        QTest::addColumn<QString>("language"); // "" = follows the system
        QTest::addColumn<QString>("country");
        QTest::newRow("nothing stored") << QVariant() << QVariant() << "white"
                                        << ""
                                        << "";
        QTest::newRow("english") << QVariant("white") << QVariant("en_US") << "white"
                                 << "en"
                                 << "US";
        QTest::newRow("chinese") << QVariant() << QVariant("zh_CN") << "white"
                                 << "zh"
                                 << "CN";
        QTest::newRow("system language") << QVariant() << QVariant("") << "white"
                                         << ""
                                         << "";
        QTest::newRow("other theme name kept") << QVariant("dark") << QVariant() << "dark"
                                               << ""
                                               << "";
        QTest::newRow("unknown language follows the system")
            << QVariant() << QVariant("xx_YY") << "white"
            << ""
            << "";
    }
    void themeAndLocaleFromPreferences()
    {
        QFETCH(QVariant, theme);
        QFETCH(QVariant, locale);
        QFETCH(QString, themeName);
        QFETCH(QString, language);
        QFETCH(QString, country);
        // Removed first because the settings file is shared by all rows, and "nothing stored"
        // would otherwise see the values of the row before.
        LocalStorage::remove("theme");
        LocalStorage::remove("locale");
        if (theme.isValid())
            LocalStorage::save("theme", theme);
        if (locale.isValid())
            LocalStorage::save("locale", locale);
        AppNotifier::setLocaleSilently(std::nullopt);
        // A name that no row expects, so "white" afterwards can only have been set by init().
        AppNotifier::setThemeName("none");

        QCoro::waitFor(SystemAction::init());
        QCOMPARE(AppNotifier::themeName(), themeName);
        const auto l = AppNotifier::locale();
        if (language.isEmpty()) {
            QVERIFY(!l);
        } else {
            QVERIFY(l);
            // Language and territory are compared as codes: "zh_CN" must come back as "zh" and
            // "CN".
            QCOMPARE(QLocale::languageToCode(l->language()), language);
            QCOMPARE(QLocale::territoryToCode(l->territory()), country);
        }
        // Later tests read the same static notifier, so the locale is unset and the theme goes
        // back to "white".
        AppNotifier::setLocaleSilently(std::nullopt);
        AppNotifier::setThemeName("white");
    }

    void systemFrames_data()
    {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("no-login") << QVariant(
            QVariantMap { { "type", "error" }, { "data", "no-login" } })
                                  << true;
        QTest::newRow("other error")
            << QVariant(QVariantMap { { "type", "error" }, { "data", "busy" } }) << false;
        // Carries the same data as the first row, so the data alone must not sign the user out;
        // the type has to be "error" too.
        QTest::newRow("other type")
            << QVariant(QVariantMap { { "type", "notice" }, { "data", "no-login" } }) << false;
        // A bare string is ignored even when its text is the right one.
        QTest::newRow("not a map") << QVariant("no-login") << false;
    }
    void systemFrames()
    {
        QFETCH(QVariant, data);
        QFETCH(bool, signedOut);
        // A static flag: cleared here so that only handle() can have set it, and again at the end
        // for the next row.
        AppRouter::loginShown = false;
        SystemAction::handle(data);
        QCOMPARE(!Global::isLogin(), signedOut);
        QCOMPARE(AppRouter::loginShown, signedOut);
        // The sign-in page is told why, once.
        QCOMPARE(AppRouter::takeLoginNotice(),
            signedOut ? QString::fromLatin1(AppRouter::sessionEndedNotice) : QString());
        // Taking the notice also clears it, so a second call gives nothing.
        QCOMPARE(AppRouter::takeLoginNotice(), QString());
        AppRouter::loginShown = false;
    }

    // Messages of three chats within 100 ms: one banner, for the last of them, after the delay.
    void burstShowsOneBannerForTheLast()
    {
        handOff(chat("a", "Alice"), message("one"));
        QTest::qWait(20);
        handOff(chat("b", "Bob"), message("two"));
        handOff(chat("c", "Carol"), message("", "image"));
        // The first message came only about 20 ms ago and the delay is 40 ms, so nothing may show
        // yet.
        QVERIFY(!host->banner());
        QTRY_VERIFY(shownBanner());
        QCOMPARE(shownBanner()->heading(), QString("Carol"));
        // An image has no text to show, so the preview is a label for its type.
        QCOMPARE(shownBanner()->preview(), QString("[Image]"));
        // Showing the banner empties both slots; a message left in them could be shown a second
        // time.
        QVERIFY(!SystemAction::pendingInAppChat);
        QVERIFY(!SystemAction::pendingInAppMessage);
        // A progress of 1.0 means the slide has ended, so the picture shows the banner in place.
        QTRY_COMPARE(host->showProgress(), 1.0);
        TestUtil::grab(window.get(), "in_app_message_banner");
        // Longer than the 40 ms delay, so a banner still due for Alice or Bob would have appeared
        // by now.
        QTest::qWait(100);
        QCOMPARE(host->findChildren<MessageComing *>().size(), 1);
    }

    void droppedWhileACallRingsOrHiddenOrSignedOut_data()
    {
        QTest::addColumn<int>("why");
        QTest::newRow("call rings") << 0;
        QTest::newRow("hidden") << 1;
        QTest::newRow("signed out") << 2;
    }
    void droppedWhileACallRingsOrHiddenOrSignedOut()
    {
        QFETCH(int, why);
        bool ringing = why == 0;
        // Captured by reference, so changing the local variable below ends the call without
        // installing a new function.
        SystemAction::isCallRinging = [&ringing] { return ringing; };
        if (why == 1)
            Global::appVisible = false;
        if (why == 2)
            Global::userInfo().set({});
        handOff(chat("a", "Alice"), message("hello"));
        // An empty slot shows that the message is no longer waiting. Only then are the conditions
        // lifted, or it could be shown rightfully.
        QTRY_VERIFY(!SystemAction::pendingInAppMessage);
        // Not shown later either, once the call is over.
        ringing = false;
        Global::appVisible = true;
        signIn();
        // Three times the 40 ms delay, enough for a late banner to appear if one were still
        // planned.
        QTest::qWait(120);
        QVERIFY(!host->banner());
        QVERIFY(!SystemAction::inAppMessageScheduler().isArmed());
    }

    void messageBannerIsPlainTextAndOpensTheChat()
    {
        // The name is preferred to the title when both are present. Tags stay as typed, and the
        // line break in the message becomes a space so that the preview fits on one line.
        MessageComing coming(QVariantMap { { "name", "<b>Eve</b>" }, { "title", "ignored" } },
            message("<i>hi</i>\nthere"));
        QCOMPARE(coming.heading(), QString("<b>Eve</b>"));
        QCOMPARE(coming.preview(), QString("<i>hi</i> there"));
        // Here the type comes under "msg_type" and the data is JSON text, from which the preview
        // takes the file name: "[File] a.pdf". With no name in the chat, the title is there to
        // serve as heading.
        QCOMPARE(MessageComing(QVariantMap { { "title", "Team" } },
                     QVariantMap { { "msg_type", "file" }, { "data", "{\"name\":\"a.pdf\"}" } })
                     .preview(),
            QString("[File] a.pdf"));

        auto *content = new MessageComing(chat("d", "Dave"), message("tap me"));
        QVariantMap opened;
        connect(content, &MessageComing::tapped, this, [&](const QVariantMap &c) { opened = c; });
        QCoro::waitFor(InAppNotification::show(content, host, 5s));
        // The click waits until the slide is over, so that the banner is not moving under it.
        QTRY_COMPARE(host->showProgress(), 1.0);
        QTest::mouseClick(content, Qt::LeftButton, {}, content->rect().center());
        // The signal carries the chat given to the banner, which is what a handler needs to open
        // it.
        QCOMPARE(opened.value("user_id").toString(), QString("d"));
        QTRY_VERIFY(!host->banner());
    }

    void phoneSheet()
    {
        // Takes the place of the window's UI while in scope and records the sheets asked for, so
        // the test can read titles and entries without opening one.
        RecordingUi ui;
        SystemAction::showPhoneSheet({ "13800000000", "+86 10 1234" });
        QCOMPARE(ui.sheets.size(), 1);
        QCOMPARE(ui.sheets[0].title, QString("Making phone calls"));
        QCOMPARE(ui.sheets[0].items.size(), 2);
        // One entry for each number, in the order given and with its spaces and plus sign
        // untouched.
        QCOMPARE(ui.sheets[0].items[0].title, QString("Call 13800000000"));
        QCOMPARE(ui.sheets[0].items[1].title, QString("Call +86 10 1234"));
    }
};

QTEST_MAIN(TestSystemAction)
#include "tst_gui_system_action.moc"
