// The Me page: the moments entry's indication from the tracker's values, and the user card
// signed in and signed out, in both languages.
#include "account/me/me_moments.h"
#include "account/me/my_page.h"
#include "foundation/app_notifier.h"
#include "foundation/global.h"
#include "foundation/l10n_localizations.h"
#include "foundation/local_storage.h"
#include "shell/components/list_cell.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QtTest>

// Checks the Me page without a real moments tracker: the hooks hand the page whatever state the
// test has put in a shared member and count the refreshes it asks for. A test changes that member
// and emits the changed signal to make an open page read it again. User info and language are
// global, so the tests that set them put them back at the end.
Q_DECLARE_METATYPE(MomentUnreadState)

class TestMyPage : public QObject {
    Q_OBJECT

    RecordingUi ui;
    // Read by the state hook at the time of each call. Assigning it alone tells an open page
    // nothing; changed() has to follow.
    MomentUnreadState current;
    int refreshes = 0;

private slots:
    void initTestCase()
    {
        // Points the preferences at a scratch file before any page is built, so the run does not
        // touch real settings.
        LocalStorage::useSettingsFile(TestUtil::scratchDir("my_page") + "/prefs.ini");
        MeMoments::instance().hooks.state = [this] { return current; };
        MeMoments::instance().hooks.refresh = [this] { ++refreshes; };
    }

    void indication_data()
    {
        QTest::addColumn<MomentUnreadState>("state");
        QTest::addColumn<QString>("shown"); // "" none, the count, or "dot"
        QTest::addColumn<bool>("author");
        const QVariantMap bob { { "userDataId", "7" }, { "name", "Bob" }, { "avatar", "" } };
        const QVariantMap blank { { "userDataId", "" }, { "name", "" } };
        const QVariantMap legacyId { { "user_data_id", "9" } };
        QTest::newRow("99") << MomentUnreadState { 99, false, {} } << "99" << false;
        // The cap starts above 99: 99 is shown as it is, while 100 and 250 both read "99+".
        QTest::newRow("100") << MomentUnreadState { 100, false, {} } << "99+" << false;
        QTest::newRow("250") << MomentUnreadState { 250, true, bob } << "99+" << false;
        // A count above zero wins over the flag: neither the dot nor the author shows, even though
        // Bob is given.
        QTest::newRow("3 with the flag") << MomentUnreadState { 3, true, bob } << "3" << false;
        QTest::newRow("0, flag, author") << MomentUnreadState { 0, true, bob } << "dot" << true;
        QTest::newRow("0, flag, no author") << MomentUnreadState { 0, true, {} } << "dot" << false;
        // An author map whose id and name are both empty counts as no author, so only the dot
        // remains.
        QTest::newRow("0, flag, blank author")
            << MomentUnreadState { 0, true, blank } << "dot" << false;
        QTest::newRow("author by user_data_id")
            << MomentUnreadState { 0, true, legacyId } << "dot" << true;
        QTest::newRow("0, no flag") << MomentUnreadState { 0, false, bob } << "" << false;
    }

    void indication()
    {
        QFETCH(MomentUnreadState, state);
        QFETCH(QString, shown);
        QFETCH(bool, author);
        // The page is built on an empty state, so what is checked below must have come through the
        // changed signal.
        current = {};
        MyPage page;
        current = state;
        emit MeMoments::instance().changed();
        QCOMPARE(page.indicationText(), shown);
        QCOMPARE(page.showsAuthor(), author);
        if (author) {
            const MomentIndication ind = MeMoments::indication(state);
            // The id is expected under userDataId whichever key it came in by: the legacy row's
            // "9" under user_data_id must come out there.
            QCOMPARE(ind.author.value("userDataId").toString(),
                state.latestAuthor
                    .value(
                        state.latestAuthor.contains("userDataId") ? "userDataId" : "user_data_id")
                    .toString());
            // The legacy author has no avatar key at all, yet an empty string is expected; an
            // invalid QVariant would not compare equal.
            QCOMPARE(ind.author.value("avatar"), QVariant(QString()));
        }
    }

    void cardAndShowing_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("account");
        // The markup in the name is expected back unchanged as the card's text.
        const QVariantMap alice { { "name", "<b>Alice</b>" }, { "username", "alice" } };
        QTest::newRow("signed out, English") << "en_US" << QVariantMap() << "Please login"
                                             << "Account：No login";
        QTest::newRow("signed out, Chinese") << "zh_CN" << QVariantMap() << "请登陆"
                                             << "账号：未登陆";
        QTest::newRow("signed in, English") << "en_US" << alice << "<b>Alice</b>"
                                            << "Account：alice";
        QTest::newRow("signed in, Chinese") << "zh_CN" << alice << "<b>Alice</b>"
                                            << "账号：alice";
    }

    void cardAndShowing()
    {
        QFETCH(QString, locale);
        QFETCH(QVariantMap, user);
        QFETCH(QString, name);
        QFETCH(QString, account);
        // Language and user are set before the page is built, so this test covers the first
        // drawing; the language test below covers later changes.
        QuilLocalizations::load(QLocale(locale));
        Global::userInfo().set(user);
        current = { 12, true, {} };
        refreshes = 0;
        MyPage page;
        page.resize(420, 640);
        page.show();
        QCOMPARE(page.nameText(), name);
        QCOMPARE(page.accountText(), account);
        // The moments row reads the same in every language.
        QCOMPARE(page.momentsRow()->title(), QStringLiteral("朋友圈"));
        // Building and showing the page asks for exactly one refresh; the counter was zeroed just
        // before, as earlier pages may have raised it.
        QCOMPARE(refreshes, 1);
        TestUtil::grab(&page, "my_page_" + QString(QTest::currentDataTag()).replace(", ", "_"));
        current = { 0, true, { { "name", "Bob" } } };
        emit MeMoments::instance().changed();
        TestUtil::grab(&page, "my_page_dot_" + locale);
        QuilLocalizations::load(QLocale("en_US"));
        Global::userInfo().set({});
    }

    // A language chosen while the page is open: the card and the menu read it at once, the
    // moments row keeps its fixed title and its count.
    void redrawsOnALanguageChange()
    {
        AppNotifier::instance().setLocaleValue("en_US");
        // A name without a username: the card shows Alice, but the account line still reads as not
        // logged in.
        Global::userInfo().set({ { "name", "Alice" } });
        current = { 5, false, {} };
        MyPage page;
        page.resize(420, 640);
        page.show();
        // The titles of the menu rows that show.
        const auto menu = [&page] {
            QStringList out;
            // isVisible() holds only for rows of a page that is itself shown, so the list would be
            // empty without the show() above.
            for (ListCell *row : page.menuRows())
                if (row->isVisible())
                    out << row->title();
            return out;
        };
        QCOMPARE(menu(), (QStringList { "My info", "Account settings", "General settings" }));
        QCOMPARE(page.accountText(), QStringLiteral("Account：No login"));

        // Compared right after the call with no waiting, so the page has to redraw within
        // setLocaleValue() itself.
        AppNotifier::instance().setLocaleValue("zh_CN");
        QCOMPARE(menu(), (QStringList { "我的信息", "账号设置", "通用设置" }));
        QCOMPARE(page.accountText(), QStringLiteral("账号：未登陆"));
        QCOMPARE(page.nameText(), QStringLiteral("Alice"));
        QCOMPARE(page.momentsRow()->title(), QStringLiteral("朋友圈"));
        QVERIFY(page.momentsRow()->isVisible());
        QCOMPARE(page.indicationText(), QStringLiteral("5"));
        TestUtil::grab(&page, "my_page_switched_zh_CN");

        // The rebuilt page still follows the user info and the tracker.
        Global::userInfo().set({ { "name", "Alice" }, { "username", "alice" } });
        QCOMPARE(page.accountText(), QStringLiteral("账号：alice"));
        current = { 0, true, {} };
        emit MeMoments::instance().changed();
        QCOMPARE(page.indicationText(), QStringLiteral("dot"));

        // Switching back must keep the state gathered since the first switch, the username and the
        // dot, and also leaves English set at the end.
        AppNotifier::instance().setLocaleValue("en_US");
        QCOMPARE(menu(), (QStringList { "My info", "Account settings", "General settings" }));
        QCOMPARE(page.accountText(), QStringLiteral("Account：alice"));
        QCOMPARE(page.indicationText(), QStringLiteral("dot"));
        Global::userInfo().set({});
    }
};

QTEST_MAIN(TestMyPage)
#include "tst_gui_my_page.moc"
