// The web view page on a fake engine: which addresses load, the title rule, the history arrows,
// the pop rule and the more sheet's actions.
#include "account/web/pc_web_page.h"
#include "account/web/web_view_loader.h"
#include "account/web/web_view_page.h"
#include "foundation/lg.h"
#include "foundation/my_navigator.h"
#include "platform/system_launcher.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/share_action_sheet.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QtTest>

namespace {

// A browser engine kept in memory. The history is a list with an index into it, and the events the
// page handed over are kept so that a test can fire them as an engine would.
struct FakeView final : WebView {
    QWidget w;
    QList<QUrl> history;
    int at = 0;
    std::optional<QString> pageTitle;
    int reloads = 0;
    WebViewEvents events;
    WebViewRequest request;
    WebViewSettings settings;

    QWidget *widget() override { return &w; }
    bool canGoBack() const override { return at > 0; }
    // With two entries, index 0 can go forward and index 1 cannot.
    bool canGoForward() const override { return at + 1 < history.size(); }
    std::optional<QString> title() const override { return pageTitle; }
    QUrl url() const override { return history.value(at); }
    void goBack() override
    {
        // No bounds check: a caller must ask canGoBack() first. The event afterwards is what tells
        // the page to look at its arrows again.
        --at;
        events.historyChanged();
    }
    void goForward() override
    {
        ++at;
        events.historyChanged();
    }
    void reload() override { ++reloads; }
    // A followed link, as the engine would report it.
    void follow(const QUrl &url)
    {
        // The page decides first; when it says no, the history and the index stay as they were and
        // no event is sent.
        if (!events.acceptNavigation(url))
            return;
        // A new link drops the entries ahead, as browsers do: from index 0 of [1, 2], following 3
        // gives [1, 3] at index 1.
        history = history.mid(0, at + 1);
        history << url;
        at = int(history.size()) - 1;
        events.historyChanged();
    }
};

// Gives the page its view and keeps a plain pointer to it in `last`. The page side owns the view,
// so `last` must not be used once that view is gone, and the next create() replaces it.
struct FakeFactory final : WebViewFactory {
    FakeView *last = nullptr;
    std::unique_ptr<WebView> create(const WebViewRequest &request, const WebViewSettings &settings,
        WebViewEvents events) override
    {
        auto v = std::make_unique<FakeView>();
        v->request = request;
        v->settings = settings;
        v->events = std::move(events);
        // The first address goes straight into the history without passing acceptNavigation();
        // only followed links are asked about.
        v->history << request.url;
        last = v.get();
        return v;
    }
};

// Notes each address and reports success, so handing over a link starts no real program.
struct RecordingLauncher final : SystemLauncher {
    QList<QUrl> opened;
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    bool openFile(const QString &) override { return false; }
    bool revealFile(const QString &) override { return true; }
};

} // namespace

// The fakes are installed for the whole run. Each test that builds a web view page takes its view
// from factory.last right after, then plays the engine's part through that view's events.
class TestGuiWebViewPage : public QObject {
    Q_OBJECT

    FakeFactory factory;
    RecordingLauncher launcher;
    std::unique_ptr<RecordingUi> ui;

private slots:
    void initTestCase()
    {
        // Has to come before the first page is built, since a page gets its view through the
        // installed factory.
        WebViewLoader::install(&factory);
        SystemLauncher::install(&launcher);
        ui = std::make_unique<RecordingUi>();
        // Pages come and go without a timed transition, which keeps waits short.
        MyNavigator::cupertinoDurationMs = 0;
    }

    void cleanupTestCase()
    {
        // The installed pointers lead to members of this object, so they are taken back before it
        // is destroyed.
        WebViewLoader::install(nullptr);
        SystemLauncher::install(nullptr);
    }

    void init() { launcher.opened.clear(); }

    void navigationDecision_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("decision");
        // The enum values travel as int, which spares declaring a metatype for the column.
        const int load = int(WebViewPage::Navigation::load);
        const int refuse = int(WebViewPage::Navigation::refuse);
        const int hand = int(WebViewPage::Navigation::handOver);
        QTest::newRow("https") << "https://a.b/" << load;
        // Schemes are matched whatever their case: QUrl turns them to lower case when it parses.
        QTest::newRow("HTTP") << "HTTP://a.b/" << load;
        QTest::newRow("About") << "About:blank" << load;
        QTest::newRow("FILE") << "FILE:///etc/passwd" << refuse;
        QTest::newRow("file") << "file:///etc/hostname" << refuse;
        QTest::newRow("Data") << "Data:text/html,hi" << refuse;
        QTest::newRow("JavaScript") << "JavaScript:alert(1)" << refuse;
        QTest::newRow("chrome") << "chrome://settings" << refuse;
        // An empty address has no scheme and is refused, not handed to the system.
        QTest::newRow("no scheme") << "" << refuse;
        QTest::newRow("MailTo") << "MailTo:a@b.c" << hand;
        QTest::newRow("tel") << "tel:+12345" << hand;
        // A scheme that is neither loaded nor refused by name goes to the system.
        QTest::newRow("own scheme") << "Tessarin://chat" << hand;
    }

    void navigationDecision()
    {
        QFETCH(QString, url);
        QFETCH(int, decision);
        QCOMPARE(int(WebViewPage::decide(QUrl(url))), decision);
    }

    void titleRule_data()
    {
        // An invalid QVariant stands for "no title" and an empty string for a title that is empty;
        // the rule treats the two differently.
        QTest::addColumn<QVariant>("route");
        QTest::addColumn<QVariant>("reported");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing") << QVariant() << QVariant() << lg("Web");
        QTest::newRow("reported") << QVariant() << QVariant("Page") << "Page";
        QTest::newRow("route wins") << QVariant("Route") << QVariant("Page") << "Route";
        // A route title wins by being set, not by having text: "" over "Page" shows "".
        QTest::newRow("empty route stays empty") << QVariant("") << QVariant("Page") << "";
        QTest::newRow("reported empty") << QVariant() << QVariant("") << "";
    }

    void titleRule()
    {
        QFETCH(QVariant, route);
        QFETCH(QVariant, reported);
        QFETCH(QString, shown);
        auto opt = [](const QVariant &v) {
            return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
        };
        QCOMPARE(WebViewPage::titleOf(opt(route), opt(reported)), shown);
    }

    void firstRequestAndEvents()
    {
        WebViewPage page(QStringLiteral("https://a.b/x"), std::nullopt);
        FakeView *v = factory.last;
        QCOMPARE(v->request.url, QUrl("https://a.b/x"));
        QCOMPARE(v->request.headers.size(), 1);
        QCOMPARE(v->request.headers.at(0).first, QByteArray("Referer"));
        QCOMPARE(v->request.headers.at(0).second, QByteArray("H5 Referer"));
        QCOMPARE(v->settings.applicationName, QStringLiteral("Morvane"));
        QVERIFY(v->settings.javaScript);
        QCOMPARE(page.shownTitle(), lg("Web"));
        QCOMPARE(page.progress(), 0.0);
        v->events.progressChanged(40);
        // The engine reports percent and the page keeps a fraction: 40 becomes 0.4.
        QCOMPARE(page.progress(), 0.4);
        // isHidden() and not isVisible(), because the page itself is not shown here and none of
        // its children would count as visible.
        QVERIFY(!page.progressBar()->isHidden());
        v->events.progressChanged(100);
        QVERIFY(page.progressBar()->isHidden());
        v->events.titleChanged(QStringLiteral("Team page"));
        QCOMPARE(page.shownTitle(), QStringLiteral("Team page"));
        // A page without a title of its own.
        v->pageTitle.reset();
        // A finished load reads the title from the view again. With none there the bar goes empty;
        // it does not fall back to "Web", the text shown before any report.
        v->events.loadStopped();
        QCOMPARE(page.shownTitle(), QString());
        v->events.loadError();
        QCOMPARE(page.shownTitle(), lg("Load failed"));
    }

    void arrowsAndThePopRule()
    {
        MyNavigator nav;
        nav.resize(400, 600);
        nav.show();
        auto *page = new WebViewPage(QStringLiteral("https://a.b/1"), QStringLiteral("T"));
        // A plain page underneath gives the web page something to pop back to, so the depth is 2
        // while it is open.
        nav.push(new QWidget, "/", RouteTransition::none);
        nav.push(page, "/pages/web", RouteTransition::none);
        FakeView *v = factory.last;
        // With a single history entry there is nowhere to step, so the bar stays hidden until a
        // link is followed.
        QVERIFY(page->arrowBar()->isHidden());

        v->follow(QUrl("https://a.b/2"));
        QVERIFY(!page->arrowBar()->isHidden());
        QVERIFY(page->backArrow()->isEnabled());
        QVERIFY(!page->forwardArrow()->isEnabled());
        // Links that do not load here leave the history as it was.
        v->follow(QUrl("mailto:a@b.c"));
        v->follow(QUrl("file:///etc/hostname"));
        QCOMPARE(v->history.size(), 2);
        // Only the mail link reached the launcher: the file address was refused outright, neither
        // loaded nor handed over.
        QTRY_COMPARE(launcher.opened, QList<QUrl> { QUrl("mailto:a@b.c") });

        // Close steps back first, then closes.
        QTest::mouseClick(page->closeButton(), Qt::LeftButton);
        // The pop was turned into a step back: the index went from 1 to 0 and the page stayed.
        QCOMPARE(nav.depth(), 2);
        QCOMPARE(v->at, 0);
        QVERIFY(page->forwardArrow()->isEnabled());
        QVERIFY(!page->backArrow()->isEnabled());
        QTest::mouseClick(page->forwardArrow(), Qt::LeftButton);
        QCOMPARE(v->at, 1);
        // A system back is the same refusable pop.
        nav.maybePop();
        QCOMPARE(nav.depth(), 2);
        QCOMPARE(v->at, 0);
        QTest::mouseClick(page->closeButton(), Qt::LeftButton);
        // The view is at index 0 with nothing behind it, so this time the pop goes through and
        // only the plain page is left.
        QTRY_COMPARE(nav.depth(), 1);
    }

    void moreSheet()
    {
        QWidget host;
        host.resize(400, 600);
        // The page is a child of the host on the stack and is destroyed with it.
        auto *page = new WebViewPage(QStringLiteral("https://a.b/1"), std::nullopt, &host);
        page->resize(host.size());
        host.show();
        FakeView *v = factory.last;
        ShareActionSheet *sheet = page->onTapMoreBtn();
        QCOMPARE(sheet->rowViews().size(), 2);
        QCOMPARE(sheet->itemViews().size(), 3);
        // The test's UI records the sheet instead of showing it: it is drawn here over the page.
        sheet->setParent(&host);
        sheet->setGeometry(host.rect());
        sheet->show();
        TestUtil::grab(&host, "web_more_sheet");
        sheet->close();

        page->copyLink();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://a.b/1"));
        QCOMPARE(ui->toasts.last(), lg("Copy succeeded"));
        page->openInBrowser();
        // The browser gets the view's current address; init emptied the list, so this is the only
        // entry.
        QCOMPARE(launcher.opened, QList<QUrl> { QUrl("https://a.b/1") });
        // Only web addresses go to the browser.
        v->history[0] = QUrl("about:blank");
        page->openInBrowser();
        // about:blank may load inside the view, yet it is not passed on: the count stays at 1.
        QCOMPARE(launcher.opened.size(), 1);
    }

    void pcWebPageShowsTheAddressAsText()
    {
        PcWebPage page(QStringLiteral("<b>abc</b>"));
        page.resize(400, 300);
        page.show();
        TestUtil::grab(&page, "pc_web_page");
        // The address is shown exactly as given, tags included, where rich text would turn it into
        // a bold "abc".
        QCOMPARE(page.urlLabel()->text(), QStringLiteral("<b>abc</b>"));
        QCOMPARE(page.urlLabel()->textFormat(), Qt::PlainText);
    }
};

QTEST_MAIN(TestGuiWebViewPage)
#include "tst_gui_web_view_page.moc"
