// The wallet's currency form, the work card's button rules and the quick service list's paging
// decisions against scripted answers.
#include "account/work/quick_service_page.h"
#include "account/work/wallet_page.h"
#include "account/work/work_add_menu.h"
#include "account/work/work_card.h"
#include "foundation/app_notifier.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/request.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QLabel>
#include <QtTest>

#include <memory>

namespace {
// Builds rows with consecutive ids. data_id is the id plus 500, so the two fields differ and a
// test can tell which one the page sends back as its paging mark: apps(1, 40) gives ids 1 to 40
// and data_ids 501 to 540.
ServiceJson apps(int from, int count)
{
    ServiceJson list = ServiceJson::array();
    for (int i = 0; i < count; ++i) {
        const int n = from + i;
        list.push_back({ { "id", n }, { "data_id", 500 + n }, { "title", "T" + std::to_string(n) },
            { "desc", "d" }, { "logo", "" } });
    }
    return list;
}

// Reports success twice, as the HTTP status and again as status and code in the body, with the
// rows under data.
ServiceReply okList(const ServiceJson &list)
{
    return ServiceReply::json(200, { { "status", "success" }, { "code", 200 }, { "data", list } });
}
} // namespace

class TestGuiWorkPages : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;

private slots:
    void initTestCase()
    {
        svc = std::make_unique<LocalServiceFixture>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        ui = std::make_unique<RecordingUi>();
    }

    // QtTest runs this before each data row as well as before each test function, so the request
    // counts below start from zero for every row.
    void init()
    {
        Request::resetForTest();
        (*svc)->clearScripts();
        (*svc)->clearRequests();
    }

    void currencyForm_data()
    {
        QTest::addColumn<QVariant>("amount");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1234.5") << QVariant(1234.5) << QStringLiteral("¥1,234.50");
        QTest::newRow("0") << QVariant(0) << QStringLiteral("¥0.00");
        QTest::newRow("-5") << QVariant(-5) << QStringLiteral("-¥5.00");
        QTest::newRow("1000000") << QVariant(1000000) << QStringLiteral("¥1,000,000.00");
        QTest::newRow("12") << QVariant(12) << QStringLiteral("¥12.00");
        QTest::newRow("absent") << QVariant() << QStringLiteral("¥0.00");
        QTest::newRow("text number") << QVariant("1234.5") << QStringLiteral("¥1,234.50");
        QTest::newRow("other text") << QVariant("abc") << QStringLiteral("¥0.00");
        // A list counts as no number even when it holds one, so the 1 inside is not shown.
        QTest::newRow("a list") << QVariant(QVariantList { 1 }) << QStringLiteral("¥0.00");
        // 0.125 has an exact binary form, so it is a true tie between 0.12 and 0.13. Rounding half
        // to even would give ¥0.12 and fail here.
        QTest::newRow("rounds half up") << QVariant(0.125) << QStringLiteral("¥0.13");
        // The amount rounds to zero, and the minus sign has to go with it: "-¥0.00" would be
        // wrong.
        QTest::newRow("tiny negative") << QVariant(-0.001) << QStringLiteral("¥0.00");
    }

    void currencyForm()
    {
        QFETCH(QVariant, amount);
        QFETCH(QString, shown);
        QCOMPARE(WalletPage::formatAmount(amount), shown);
    }

    // The page's own user/info request is scripted to fail, so its answer cannot replace the
    // amounts set by hand. The labels then show what the shared user info holds, first at
    // construction and then on a change.
    void walletFollowsTheUserInfo()
    {
        (*svc)->script("GET", "user/info", ServiceReply::error(500, "x"));
        Global::userInfo().set({ { "id", 1 }, { "money", 1234.5 } });
        WalletPage page;
        QCOMPARE(page.moneyLabel()->text(), QStringLiteral("¥1,234.50"));
        QCOMPARE(page.frozenLabel()->text(), QStringLiteral("¥0.00"));
        QTRY_COMPARE((*svc)->requestsTo("user/info").size(), 1);
        // The labels are compared straight after this call with no event loop in between, so the
        // page must update within set() itself. The money is text here and a number above, and
        // both forms must be accepted.
        Global::userInfo().set({ { "id", 1 }, { "money", "7" }, { "frozen", 12 } });
        QCOMPARE(page.moneyLabel()->text(), QStringLiteral("¥7.00"));
        QCOMPARE(page.frozenLabel()->text(), QStringLiteral("¥12.00"));
        // The user info is global and outlives the page, so it is emptied for the tests that
        // follow.
        Global::userInfo().set({});
    }

    // In these rows a button_style equal to 1, as text or as a number, gives an unfilled button,
    // while 2, "0" and a missing style give a filled one. Without a button_text the button reads
    // lg("Open").
    void workCardRules_data()
    {
        QTest::addColumn<QVariantMap>("tool");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<QString>("text");
        QTest::newRow("style text 1")
            << QVariantMap { { "button_style", "1" } } << false << lg("Open");
        QTest::newRow("style number 1")
            << QVariantMap { { "button_style", 1.0 } } << false << lg("Open");
        QTest::newRow("style 2") << QVariantMap { { "button_style", 2 } } << true << lg("Open");
        QTest::newRow("style \"0\"")
            << QVariantMap { { "button_style", "0" } } << true << lg("Open");
        QTest::newRow("no style, known text")
            << QVariantMap { { "button_text", "Cancel" } } << true << lg("Cancel");
        QTest::newRow("unknown text unchanged")
            << QVariantMap { { "button_text", "Zap it" } } << true << QStringLiteral("Zap it");
    }

    void workCardRules()
    {
        QFETCH(QVariantMap, tool);
        QFETCH(bool, filled);
        QFETCH(QString, text);
        WorkCard card(tool);
        QCOMPARE(card.filled(), filled);
        QCOMPARE(card.buttonText(), text);
    }

    // 40 rows are taken as a full page, so another may follow; one row less marks the end of the
    // list.
    void followedPages_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("footer");
        QTest::newRow("40 rows: more may follow")
            << 40 << int(QuickServicePage::Footer::loadComplete);
        QTest::newRow("39 rows: the end") << 39 << int(QuickServicePage::Footer::noMoreData);
    }

    void followedPages()
    {
        QFETCH(int, rows);
        QFETCH(int, footer);
        (*svc)->script("GET", "mp/commonly", okList(ServiceJson::array()));
        (*svc)->script("GET", "mp/my_favorite", okList(apps(1, rows)));
        QuickServicePage page;
        page.resize(500, 700);
        page.show();
        QTRY_COMPARE(page.followed().size(), rows);
        QCOMPARE(int(page.footer()), footer);
        QCOMPARE(page.footerLabel()->text(),
            QuickServicePage::footerText(QuickServicePage::Footer(footer)));
        // The empty commonly used list hides its whole section.
        QVERIFY(!page.findChild<QWidget *>("commonlyHeading"));
        // Counted relative to this point, so the test does not depend on how many requests it took
        // to fill the list.
        const int before = int((*svc)->requestsTo("mp/my_favorite").size());
        page.loadMore();
        if (footer == int(QuickServicePage::Footer::noMoreData)) {
            // An absent request cannot be polled for, so the event loop runs briefly to give a
            // wrong one time to go out.
            QTest::qWait(20);
            QCOMPARE(int((*svc)->requestsTo("mp/my_favorite").size()), before);
        } else {
            QTRY_COMPARE(int((*svc)->requestsTo("mp/my_favorite").size()), before + 1);
            // The next page is asked for by the data_id of the last row, not its id: after 40 rows
            // that is 540.
            QCOMPARE((*svc)->lastRequest("mp/my_favorite")->queryValue("last_data_id"),
                QString::number(500 + rows));
        }
    }

    void aLateLoadMoreAnswerNeverLandsInAReloadedList()
    {
        (*svc)->script("GET", "mp/commonly", okList(ServiceJson::array()));
        (*svc)->script("GET", "mp/my_favorite", okList(apps(1, 40)), 1);
        QuickServicePage page;
        QTRY_COMPARE(page.followed().size(), 40);
        // The load more answers late; a reload from the search box answers first.
        (*svc)->script("GET", "mp/my_favorite", okList(apps(41, 40)).after(300), 1);
        page.loadMore();
        // The load more has to reach the service before the reload's answer is scripted, so that
        // it is the one to take the delayed answer.
        QTRY_COMPARE((*svc)->requestsTo("mp/my_favorite").size(), 2);
        (*svc)->script("GET", "mp/my_favorite", okList(apps(100, 3)), 1);
        QCoro::waitFor(page.getList());
        QCOMPARE(page.followed().size(), 3);
        // Longer than the 300 ms delay, so the late rows 41 to 80 have had time to arrive before
        // the list is checked again.
        QTest::qWait(450);
        QCOMPARE(page.followed().size(), 3);
        QCOMPARE(page.followed().first().toMap().value("id").toInt(), 100);
    }

    void addMenuFollowsTheLanguage()
    {
        WorkAddMenu menu;
        QCOMPARE(menu.entries().size(), 1);
        QCOMPARE(menu.entries().at(0)->title.value_or(QString()), QStringLiteral("Create task"));
        AppNotifier::setLocaleSilently(QLocale(QLocale::Chinese, QLocale::China));
        syncIntlLocaleFromGlobal();
        AppNotifier::notifyPageListeners();
        // The title is copied out and compared after the locale is put back. A failing QCOMPARE
        // leaves the function at once and would otherwise leave later tests in Chinese.
        const QString zh = menu.entries().at(0)->title.value_or(QString());
        AppNotifier::setLocaleSilently(std::nullopt);
        syncIntlLocaleFromGlobal();
        QCOMPARE(menu.entries().size(), 1);
        QCOMPARE(zh, QStringLiteral("创建任务"));
    }

    void linkOfAnApp()
    {
        QCOMPARE(QuickServicePage::linkOf({ { "title", "Demo" }, { "id", 7 } }),
            QStringLiteral("#mp://Demo/7"));
        QCOMPARE(QuickServicePage::linkOf({}), QStringLiteral("#mp:///"));
    }
};

// Supplies main(). The moc include below is needed because the Q_OBJECT class is declared in a
// .cpp file.
QTEST_MAIN(TestGuiWorkPages)
#include "tst_gui_work_pages.moc"
