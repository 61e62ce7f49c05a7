// The scan page driven by a fake scanner that emits captures: the modes, the one-capture guard,
// the Normal and Text tabs, the result card, zoom, the album, and when the scanner runs.
#include "account/qr/qr_result_action.h"
#include "account/qr/scan_line.h"
#include "account/qr/scan_page.h"
#include "foundation/my_navigator.h"
#include "foundation/quil_sound.h"
#include "support/coro_wait.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QtTest>

// Qt Test keeps its table columns by metatype, so addColumn and QFETCH need both enums declared.
// The macro specialises a Qt template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(ScanMode)
Q_DECLARE_METATYPE(ScanCardState)

namespace {

// Stands in for the camera: it notes what the page asks of it and gives out captures when the test
// says so. The page receives it as its scanner, while the test keeps a pointer to drive it.
class FakeScanner : public BarcodeScanner {
public:
    void start() override
    {
        ++starts;
        running = true;
    }
    void stop() override
    {
        ++stops;
        running = false;
    }
    bool isRunning() const override { return running; }
    // Kept in order of arrival, so a test can compare the last value sent or show that none was
    // sent.
    void setZoomScale(qreal zoom) override { zooms << zoom; }
    // Finishes without waiting for anything. With pictureCapture unset it returns an empty
    // optional, which the page takes as a picture without a code.
    QCoro::Task<std::optional<BarcodeCapture>> analyzeImage(QString path) override
    {
        analysed << path;
        co_return pictureCapture;
    }
    QWidget *createPreview(QWidget *parent) override { return new QWidget(parent); }

    // receivers() is a protected member of QObject, so the count has to be asked from inside the
    // class. It tells whether the page is subscribed and whether it has subscribed twice.
    int listeners() const { return receivers(SIGNAL(captured(BarcodeCapture))); }
    // Sends the capture even while the scanner is stopped. The guard tests rely on this to give
    // the page a second code after it has taken the first.
    void see(const BarcodeCapture &c) { emit captured(c); }

    int starts = 0, stops = 0;
    bool running = false;
    QList<qreal> zooms;
    QStringList analysed;
    std::optional<BarcodeCapture> pictureCapture;
};

// Plays nothing and notes the asset of each sound, which is enough to count the scan sounds.
class SoundRecorder final : public SoundBackend {
public:
    void release() override { }
    void setLooping(bool) override { }
    void setVolume(qreal) override { }
    void setSource(const QString &asset) override { sources << asset; }
    void resume() override { }
    void stop() override { }
    QStringList sources;
};

// An empty string still sets the raw value. The page tells this from a barcode without a value:
// the first opens the card with a notice, the second shows no card.
BarcodeCapture textCapture(const QString &text)
{
    Barcode b;
    b.rawValue = text;
    return { { b } };
}

// Carries both the raw text and the parsed network, as the page needs one or the other by mode:
// Normal acts on the network, Text shows the string. For "Home" the text is
// "WIFI:S:Home;T:WPA;P:pw;;".
BarcodeCapture wifiCapture(const QString &ssid)
{
    Barcode b;
    b.rawValue = QStringLiteral("WIFI:S:%1;T:WPA;P:pw;;").arg(ssid);
    b.wifi = WifiCode { ssid, QStringLiteral("pw"), WifiEncryption::wpa };
    return { { b } };
}

RouteParams paramsOf(const QString &query)
{
    return AppRouter::parseQuery(query);
}

} // namespace

// init() builds a navigator with a root page, open() pushes a scan page with a fake scanner onto
// it, and the test sends captures through see(). The outcome is read from the page's state, the
// recorded dialogs and toasts, the opened paths, the sounds and the future of the push.
class TestScanPage : public QObject {
    Q_OBJECT
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<MyNavigator> nav;
    SoundRecorder sound;
    // What the page's results would have navigated to, as a path with its query; the function set
    // in initTestCase() fills it.
    QStringList opened;
    FakeScanner *scanner = nullptr;
    // Turns null when the page is deleted, so a test can ask whether a closed page is gone without
    // touching it.
    QPointer<ScanPage> page;
    // Done when the pushed page is popped; it then holds the value the page returned.
    RouteFuture pushed;

    // The page on top of a navigator, shown, at the size of a phone screen.
    ScanPage *open(const QString &query)
    {
        // A new scanner for each page. A test that opens a second page finds scanner, page and
        // pushed referring to that one from then on.
        scanner = new FakeScanner;
        page = new ScanPage(paramsOf(query), scanner);
        // Without a transition the page is on top as soon as push() returns, so the tests can act
        // on it straight away.
        pushed = nav->push(page, "/pages/scan?" + query, RouteTransition::none);
        return page;
    }

    // Counts the scan sounds since init(), not since the last call. The flush comes first because
    // a requested sound may not have reached the backend yet; it waits two seconds at most.
    int scans()
    {
        QuilSound::flush(std::chrono::milliseconds(2000));
        return int(sound.sources.count("assets/audio/scan.mp3"));
    }

private slots:
    void initTestCase()
    {
        ui = std::make_unique<RecordingUi>();
        QuilSound::initialize();
        QuilSound::useBackend(&sound);
        // With no animation time a card reaches its new state within the call that moves it, which
        // lets the tests compare the state without waiting.
        ScanPage::cardAnimationMs = 0;
        // navigator() gives a reference to the function that opens results, and this one replaces
        // it with a recorder. The question mark is added when there are parameters, so a plain
        // link is noted as just the link.
        QrResultAction::navigator() = [this](const QString &path, const NavigateOptions &o) {
            const QString q = AppRouter::buildQuery(o.params);
            opened << (q.isEmpty() ? path : path + '?' + q);
        };
    }

    void init()
    {
        nav = std::make_unique<MyNavigator>();
        nav->resize(375, 700);
        // A root page below the scan page, so that the scan page has something to return to when a
        // result closes it.
        nav->push(new QWidget, "/", RouteTransition::none);
        nav->show();
        opened.clear();
        ui->toasts.clear();
        ui->dialogs.clear();
        // Flushed before clearing: a sound still under way from the previous test would otherwise
        // be noted after the clear and spoil this test's count.
        QuilSound::flush(std::chrono::milliseconds(2000));
        sound.sources.clear();
    }

    void cleanup()
    {
        // The recorder does not show the dialogs, so a content widget handed over with one, as an
        // option of the dialog, is deleted here. Deleting null does nothing, so dialogs without
        // one need no check.
        for (RecordingUi::Dialog &d : ui->dialogs)
            delete d.options.contentWidget.data();
        nav.reset();
        // Takes the album's fake picker away again, so it does not reach into the next test.
        ScanPage::pickImage = nullptr;
    }

    void cleanupTestCase()
    {
        // The function holds this object and the sound backend is its member, so both are taken
        // out of the shared places before the object goes.
        QrResultAction::navigator() = nullptr;
        QuilSound::useBackend(nullptr);
        ui.reset();
    }

    // Mode names are matched by case, so "Text" counts as unknown and falls back to "all", the one
    // mode with tabs. Of a repeated parameter the first value holds. onlyFromCamera takes away the
    // My QR and album buttons for the exact text "true"; "yes" leaves them.
    void modes_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<ScanMode>("mode");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<bool>("card");
        QTest::addColumn<bool>("buttons");
        const QStringList two { "Normal mode", "Text mode" };
        QTest::newRow("as the scan button opens it")
            << "mode=all&onlyFromCamera=false" << ScanMode::all << two << true << true;
        QTest::newRow("no parameters") << "" << ScanMode::all << two << true << true;
        QTest::newRow("unknown mode") << "mode=Text" << ScanMode::all << two << true << true;
        QTest::newRow("normal") << "mode=normal" << ScanMode::normal << QStringList() << true
                                << true;
        QTest::newRow("text") << "mode=text" << ScanMode::text << QStringList() << true << true;
        QTest::newRow("only back result")
            << "mode=onlyBackResult" << ScanMode::onlyBackResult << QStringList() << false << true;
        QTest::newRow("first value counts")
            << "mode=text&mode=normal" << ScanMode::text << QStringList() << true << true;
        QTest::newRow("camera only")
            << "onlyFromCamera=true" << ScanMode::all << two << true << false;
        QTest::newRow("camera only needs true")
            << "onlyFromCamera=yes" << ScanMode::all << two << true << true;
    }

    void modes()
    {
        QFETCH(QString, query);
        QFETCH(ScanMode, mode);
        QFETCH(QStringList, tabs);
        QFETCH(bool, card);
        QFETCH(bool, buttons);
        ScanPage *p = open(query);
        QCOMPARE(p->mode(), mode);
        QStringList titles;
        for (const ScanPage::Tab &t : p->tabs())
            titles << t.title;
        QCOMPARE(titles, tabs);
        // The bar exists when there are tabs to choose from and is absent otherwise, rather than
        // being there empty. The card and the two buttons are checked the same way, by their
        // pointers.
        QCOMPARE(p->tabBar() != nullptr, !tabs.isEmpty());
        QCOMPARE(p->card() != nullptr, card);
        QCOMPARE(p->myQrButton() != nullptr, buttons);
        QCOMPARE(p->albumButton() != nullptr, buttons);
        QVERIFY(scanner->running);
        QCOMPARE(p->cardState(), ScanCardState::collapsed);
    }

    // A link is opened in Normal but shown as text in Text; a word goes to the card in both. A
    // Wi-Fi code closes the page and asks in a dialog in Normal, while Text shows its raw string.
    // A tab of 0 leaves the page on the tab it starts with.
    void captures_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("kind"); // "link", "word", "wifi", "empty"
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<ScanCardState>("card");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("dialogs");
        const auto collapsed = ScanCardState::collapsed;
        const auto openCard = ScanCardState::open;
        const QStringList link { "https://a.test/x" };
        QTest::newRow("normal tab, link") << "" << 0 << "link" << link << collapsed << false << 0;
        QTest::newRow("normal tab, word")
            << "" << 0 << "word" << QStringList() << openCard << false << 0;
        QTest::newRow("normal tab, wifi")
            << "" << 0 << "wifi" << QStringList() << collapsed << true << 1;
        QTest::newRow("text tab, link")
            << "" << 1 << "link" << QStringList() << openCard << false << 0;
        QTest::newRow("text tab, wifi")
            << "" << 1 << "wifi" << QStringList() << openCard << false << 0;
        QTest::newRow("normal mode, link")
            << "mode=normal" << 0 << "link" << link << collapsed << false << 0;
        QTest::newRow("normal mode, word")
            << "mode=normal" << 0 << "word" << QStringList() << openCard << false << 0;
        QTest::newRow("normal mode, empty text")
            << "mode=normal" << 0 << "empty" << QStringList() << openCard << false << 0;
        QTest::newRow("text mode, link")
            << "mode=text" << 0 << "link" << QStringList() << openCard << false << 0;
    }

    void captures()
    {
        QFETCH(QString, query);
        QFETCH(int, tab);
        QFETCH(QString, kind);
        QFETCH(QStringList, opened);
        QFETCH(ScanCardState, card);
        QFETCH(bool, closed);
        QFETCH(int, dialogs);
        ScanPage *p = open(query);
        if (tab)
            p->selectTab(tab);
        // For "wifi" and "empty" the text is empty; the Wi-Fi case does not use it, as its capture
        // is built separately below.
        const QString text = kind == "link" ? "https://a.test/x" : kind == "word" ? "hello" : "";
        scanner->see(kind == "wifi" ? wifiCapture("Home") : textCapture(text));
        // The column of the same name hides the member, so the recorded list has to be reached
        // through this.
        QCOMPARE(this->opened, opened);
        QCOMPARE(ui->dialogs.size(), dialogs);
        if (dialogs)
            QCOMPARE(ui->dialogs[0].options.title,
                QStringLiteral("Do you want to connect to this WIFI?"));
        // A popped page may be deleted at once or somewhat later, so both a null pointer and
        // another page on top count as closed.
        QCOMPARE(page.isNull() || nav->topPage() != page, closed);
        QVERIFY(pushed.isDone() == closed);
        // The page may be gone by now, so p is not to be used after a close.
        if (closed)
            return;
        QCOMPARE(p->cardState(), card);
        QVERIFY(p->handled()); // until the card settles collapsed again
        // An empty code still gives a result, an empty string and not a missing one. The label
        // then shows a notice in its place, and there is nothing to copy.
        if (kind == "empty") {
            QCOMPARE(p->resultText(), std::optional<QString>(QString()));
            QCOMPARE(p->resultLabel()->text(), QStringLiteral("Scan code data is empty"));
            QVERIFY(!p->copyButton());
        } else {
            QCOMPARE(p->resultLabel()->text(), *p->resultText());
            // Scanned text is foreign input, so the label shows markup as typed characters. It can
            // still be selected with the mouse.
            QVERIFY(p->resultLabel()->textFormat() == Qt::PlainText);
            QVERIFY(p->resultLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }

    // One capture at a time: a second sight before the scanner starts again is ignored.
    void handledGuard()
    {
        ScanPage *p = open("mode=text");
        scanner->see(textCapture("first"));
        QCOMPARE(p->cardState(), ScanCardState::open);
        QVERIFY(!scanner->running);
        // Sent although the scanner has stopped. The page must drop it by its own guard, so the
        // first text stays and there is no second sound.
        scanner->see(textCapture("second"));
        QCOMPARE(p->resultText(), std::optional<QString>("first"));
        QCOMPARE(scans(), 1);
        // Closing the card starts the scanner again, and the next code counts.
        p->moveCard(ScanCardState::collapsed);
        QVERIFY(scanner->running);
        QVERIFY(!p->handled());
        scanner->see(textCapture("second"));
        QCOMPARE(p->resultText(), std::optional<QString>("second"));
        QCOMPARE(scans(), 2);
    }

    // A barcode without a value takes the guard, stops the scanner and sounds like any other, but
    // leaves no text and no open card. With no card to close, it is the return from a page above,
    // didPopNext(), that clears the guard and starts the scanner.
    void captureWithoutText()
    {
        ScanPage *p = open("mode=normal");
        BarcodeCapture c { { Barcode {} } };
        scanner->see(c);
        QVERIFY(p->handled());
        QVERIFY(!scanner->running);
        QCOMPARE(p->resultText(), std::nullopt);
        QCOMPARE(p->cardState(), ScanCardState::collapsed);
        QCOMPARE(scans(), 1);
        p->didPopNext();
        QVERIFY(scanner->running);
        QVERIFY(!p->handled());
    }

    void onlyBackResultReturnsTheFirstText()
    {
        open("mode=onlyBackResult");
        // The first barcode has no text and is passed over; of the two that have one, the earlier
        // wins, so "A" is returned and "B" is dropped.
        Barcode none, a, b;
        a.rawValue = QStringLiteral("A");
        b.rawValue = QStringLiteral("B");
        scanner->see(BarcodeCapture { { none, a, b } });
        QVERIFY(pushed.isDone());
        QCOMPARE(pushed.result(), QVariant(QStringLiteral("A")));
        // The text goes back to the opener as the route's result and is not acted on here.
        QVERIFY(opened.isEmpty());
    }

    void textTabAgainstNormalTab()
    {
        ScanPage *p = open("");
        // Clicks the real tab by its object name, while other tests call selectTab(); the way from
        // the tab bar to the page is covered here.
        QTest::mouseClick(p->tabBar()->findChild<QWidget *>("scanTab1"), Qt::LeftButton);
        QCOMPARE(p->currentIndex(), 1);
        scanner->see(textCapture("https://a.test/x"));
        QCOMPARE(p->cardState(), ScanCardState::open);
        QVERIFY(opened.isEmpty());
        // Back to Normal: the card folds, the scanner runs, the text stays.
        p->selectTab(0);
        QCOMPARE(p->cardState(), ScanCardState::collapsed);
        QVERIFY(scanner->running);
        QCOMPARE(p->resultText(), std::optional<QString>("https://a.test/x"));
        // The same link once more, now on the Normal tab. It counts because folding the card has
        // cleared the guard, and this time it is opened instead of shown.
        scanner->see(textCapture("https://a.test/x"));
        QCOMPARE(opened, QStringList({ "https://a.test/x" }));
    }

    // The step is the scale value itself, held between 0.01 and 0.05, and not its distance from 1:
    // 3.0 gives 0.05 and 0.001 gives 0.01. A scale of 1 or more zooms in, a smaller one out, and
    // the zoom stays within 0 and 1. So 0.98 with 1.2 would be 1.03 and stops at 1.
    void pinch_data()
    {
        QTest::addColumn<qreal>("from");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("to");
        QTest::newRow("out from 0.98 stops at 1") << 0.98 << 1.2 << 1.0;
        QTest::newRow("in from 0.02 stops at 0") << 0.02 << 0.8 << 0.0;
        QTest::newRow("a big step is cut to 0.05") << 0.5 << 3.0 << 0.55;
        QTest::newRow("a small step is raised to 0.01") << 0.5 << 0.001 << 0.49;
        QTest::newRow("scale 1 zooms in") << 0.0 << 1.0 << 0.05;
    }

    void pinch()
    {
        QFETCH(qreal, from);
        QFETCH(qreal, scale);
        QFETCH(qreal, to);
        ScanPage *p = open("");
        // Reach the start value with pinch steps of known size: out by 0.05, in by 0.01.
        while (p->zoom() < from - 1e-6)
            p->onScaleUpdate(2);
        while (p->zoom() > from + 1e-6)
            p->onScaleUpdate(0.001);
        QVERIFY(qAbs(p->zoom() - from) < 1e-6);
        p->onScaleUpdate(scale);
        QVERIFY2(qAbs(p->zoom() - to) < 1e-6, qPrintable(QString::number(p->zoom())));
        // The scanner must have been given the same value that the page reports.
        QVERIFY(qAbs(scanner->zooms.last() - to) < 1e-6);
    }

    // A double click goes to the next of the stops 0.5 and 1, and from 1 back to 0. From 0.7 the
    // stop at 0.5 is already passed, so the first click leads to 1.
    void doubleClicks_data()
    {
        QTest::addColumn<qreal>("from");
        QTest::addColumn<QList<qreal>>("steps");
        QTest::newRow("from 0") << 0.0 << QList<qreal> { 0.5, 1, 0 };
        QTest::newRow("from 0.7") << 0.7 << QList<qreal> { 1, 0 };
    }

    void doubleClicks()
    {
        QFETCH(qreal, from);
        QFETCH(QList<qreal>, steps);
        ScanPage *p = open("");
        // Steps up by 0.05 as long as the next step does not go past the start value, which makes
        // fourteen steps for 0.7. A start value therefore has to be a multiple of 0.05.
        while (p->zoom() + 0.05 <= from + 1e-6)
            p->onScaleUpdate(2);
        QVERIFY(qAbs(p->zoom() - from) < 1e-6);
        for (qreal step : steps) {
            QTest::mouseDClick(p->scanView(), Qt::LeftButton);
            QVERIFY2(qAbs(p->zoom() - step) < 1e-6, qPrintable(QString::number(p->zoom())));
        }
    }

    void noZoomInOnlyBackResult()
    {
        ScanPage *p = open("mode=onlyBackResult");
        p->onScaleUpdate(2);
        QTest::mouseDClick(p->scanView(), Qt::LeftButton);
        QCOMPARE(p->zoom(), 0.0);
        // Neither gesture gets as far as the scanner, which is more than the zoom staying at 0.
        QVERIFY(scanner->zooms.isEmpty());
    }

    // The lifecycle: inactive stops and unsubscribes; resume subscribes once, however often.
    void lifecycle()
    {
        ScanPage *p = open("mode=text");
        QCOMPARE(scanner->listeners(), 1);
        // Built while the application was not in front, its first resume follows no inactive
        // event: the page listens once all the same.
        QVERIFY(p->lifeListener()->state() != AppLifeListener::State::resumed);
        p->lifeListener()->moveTo(AppLifeListener::State::resumed);
        // Resuming while already subscribed must not add a second connection, or one capture would
        // reach the page twice.
        QCOMPARE(scanner->listeners(), 1);
        p->lifeListener()->moveTo(AppLifeListener::State::inactive);
        QCOMPARE(scanner->listeners(), 0);
        QVERIFY(!scanner->running);
        // With no listener left the signal goes nowhere, so this code is neither kept nor
        // remembered for the resume.
        scanner->see(textCapture("unseen"));
        QCOMPARE(p->resultText(), std::nullopt);
        p->lifeListener()->moveTo(AppLifeListener::State::resumed);
        QCOMPARE(scanner->listeners(), 1);
        QVERIFY(scanner->running);
        scanner->see(textCapture("seen"));
        // One sound in all: the code seen while inactive made none, and the one after the resume
        // made one.
        QCOMPARE(scans(), 1);
    }

    void album_data()
    {
        QTest::addColumn<bool>("picked");
        QTest::addColumn<bool>("code");
        QTest::newRow("nothing picked") << false << false;
        QTest::newRow("a picture without a code") << true << false;
        QTest::newRow("a picture with a code") << true << true;
    }

    // The three cases share the start: the click stops the scanner, and a picture is analysed if
    // one was picked. They part afterwards, by whether a dialog has to be confirmed before
    // scanning goes on.
    void album()
    {
        QFETCH(bool, picked);
        QFETCH(bool, code);
        // An empty path stands for a picker closed without a choice.
        ScanPage::pickImage = [picked]() -> QCoro::Task<QString> {
            co_return picked ? QStringLiteral("/tmp/picture.png") : QString();
        };
        ScanPage *p = open("mode=text");
        // Set after open(), which makes the scanner, and before the click that leads to the
        // analysis.
        if (code)
            scanner->pictureCapture = textCapture("from the picture");
        QTest::mouseClick(p->albumButton(), Qt::LeftButton);
        // The picker and the analysis run as coroutines, so the stop is waited for instead of
        // expected right after the click.
        QTRY_VERIFY(scanner->stops >= 1);
        QCOMPARE(scanner->analysed, picked ? QStringList({ "/tmp/picture.png" }) : QStringList());
        if (picked && !code) {
            QTRY_COMPARE(ui->dialogs.size(), 1);
            QCOMPARE(ui->dialogs[0].message, QStringLiteral("QR code not recognized"));
            // The scanner stays off while the notice is up; confirming it starts the scanner and
            // clears the guard.
            QVERIFY(!scanner->running);
            ui->pressConfirm();
            QVERIFY(scanner->running);
            QVERIFY(!p->handled());
            return;
        }
        // After a cancelled choice and after a found code the scanner comes to run again without a
        // dialog. That differs from a camera capture in Text mode, which leaves it stopped while
        // the card is open.
        QTRY_VERIFY(scanner->running);
        QVERIFY(ui->dialogs.isEmpty());
        QCOMPARE(p->resultText(),
            code ? std::optional<QString>("from the picture") : std::optional<QString>());
    }

    // start() changes what isRunning() reports, and an analysed picture gives an empty result, so
    // the page can be used on a desktop without a camera.
    void desktopScannerReportsNothing()
    {
        DesktopBarcodeScanner desktop;
        QVERIFY(!desktop.isRunning());
        desktop.start();
        QVERIFY(desktop.isRunning());
        QVERIFY(!TestUtil::wait(desktop.analyzeImage(QStringLiteral("/tmp/any.png"))));
    }

    void copyToClipboard()
    {
        ScanPage *p = open("mode=text");
        scanner->see(textCapture("copy me"));
        // The button exists because the text is not empty; for an empty code copyButton() is null.
        QTest::mouseClick(p->copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copy me"));
        QCOMPARE(ui->toasts, QStringList({ "Copy succeeded" }));
    }

    void scanLineSweeps()
    {
        ScanPage *p = open("");
        ScanLine *line = p->scanLine();
        // The height is known after the page has been laid out, so it is waited for; the sweep's
        // end value is taken from it.
        QTRY_VERIFY(line->areaHeight() > 0);
        const qreal height = line->areaHeight();
        QVERIFY(line->animation());
        QCOMPARE(line->animation()->duration(), 3000);
        QCOMPARE(line->animation()->endValue().toReal(), height);
        // A loop count of -1 means the animation repeats until it is stopped.
        QCOMPARE(line->animation()->loopCount(), -1);
        nav->resize(375, 500); // measured once: a new size keeps the sweep
        // Lets the resize reach the page before the height is compared; without it the check could
        // pass simply because nothing had been delivered yet.
        QCoreApplication::processEvents();
        QCOMPARE(line->areaHeight(), height);
    }

    void cardPositions()
    {
        ScanPage *p = open("");
        // The height is handed in, so the results do not depend on the window. The offset counts
        // from the top: open is at 30 percent, 300 of 1000, hidden is just below the edge, and
        // collapsed leaves a strip showing. At a width of 375 a unit is half a pixel, so 30 units
        // are 15.
        const qreal h = 1000;
        QCOMPARE(p->cardOffset(ScanCardState::open, h), 300.0);
        QCOMPARE(p->cardOffset(ScanCardState::hidden, h), h);
        QCOMPARE(p->cardOffset(ScanCardState::collapsed, h), h - 15); // 30 units with tabs
        // Pushed on top of the first page, which stays in the navigator; this mode has no tabs,
        // which gives the taller strip.
        ScanPage *n = open("mode=normal");
        QCOMPARE(n->cardOffset(ScanCardState::collapsed, h), h - 25); // 50 units without
    }

    void looksInAllModeWithTheCardOpen()
    {
        ScanPage *p = open("");
        p->selectTab(1);
        scanner->see(textCapture("https://example.test/some/scanned/link?with=query"));
        QCOMPARE(p->cardState(), ScanCardState::open);
        QTest::qWait(50); // views added to a shown page appear on the next turn
        // The picture is checked for being there and not compared with a stored one; the navigator
        // is grabbed so that the page is seen as it lies in the window.
        QVERIFY(!TestUtil::grab(nav.get(), QStringLiteral("scan_page_all_card_open")).isEmpty());
        p->selectTab(0);
        QTest::qWait(50);
        QVERIFY(
            !TestUtil::grab(nav.get(), QStringLiteral("scan_page_all_card_collapsed")).isEmpty());
    }
};

QTEST_MAIN(TestScanPage)
#include "tst_gui_scan_page.moc"
