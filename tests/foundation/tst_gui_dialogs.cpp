// Dialogs, sheets, popups, toasts and the loading overlay as the user sees them over the window.
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/widget_ui.h"
#include "support/coro_wait.h"
#include "support/test_util.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {
// Whether some pixel of the widget is clearly red (the Cancel entry of a sheet).
bool showsRed(QWidget *w)
{
    // grab() paints the widget itself into a pixmap, so whatever lies over it in the window does
    // not reach the result. The QImage copy is what allows reading single pixels.
    const QImage img = w->grab().toImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // All three limits must hold. Red 229, green 57, blue 53 passes, while the window's
            // F6F6F6 grey has red 246 but fails on green 246, and black text fails on red. Text
            // edges blended with the background may miss the limits, so one full-strength pixel is
            // enough.
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 120 && c.blue() < 120)
                return true;
        }
    return false;
}
} // namespace

// Each test opens something through the UI functions and then looks for the resulting widgets by
// object name below one window. The checks use visibility rather than existence, because a closed
// layer may stay a child of the window until it is deleted. Where a result needs the event loop
// the test polls with QTRY; a plain check right after a click means the effect must happen before
// the click returns.
class TestGuiDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Declared after window, so it is destroyed before it even if cleanup() never ran: members go
    // in reverse order of declaration.
    std::unique_ptr<WidgetUi> ui;

    // Finds by name and by type T at any depth. isVisible() is also false when an ancestor is
    // hidden, so the parts of a hidden dialog do not count. Returns the first match, or null when
    // none is showing, which the tests use to prove that something is gone.
    template<typename T = QWidget> T *visible(const QString &name)
    {
        for (T *w : window->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    // Tells stacked layers apart, which visible() cannot do as it stops at the first match. Each
    // bool adds 0 or 1.
    int visibleCount(const QString &name)
    {
        int n = 0;
        for (QWidget *w : window->findChildren<QWidget *>(name))
            n += w->isVisible();
        return n;
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so no layer is
    // carried over from one row to the next.
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(950, 680);
        window->setStyleSheet(QStringLiteral("background: #F6F6F6;"));
        auto *page = new QLabel(QStringLiteral("Page behind the dialog"), window.get());
        page->move(40, 40);
        window->show();
        // Widgets opened later are visible only if the window is, and clicks need it on screen. A
        // failure here keeps the test function from running.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        ui = std::make_unique<WidgetUi>(window.get());
        // Static, so they hold for the whole process. They must be set before a test opens a popup
        // or toast, and they keep the waits for slides and toasts short.
        WidgetUi::popupSlideMs = 40;
        WidgetUi::toastDurationMs = 60;
    }

    void cleanup()
    {
        // The WidgetUi was built on a pointer to the window, so it has to go while the window
        // still exists.
        ui.reset();
        window.reset();
    }

    void confirmShowsDefaultTexts()
    {
        UI::confirm(QStringLiteral("Delete this chat? <b>not bold</b>"));
        QWidget *dialog = visible(QStringLiteral("uiDialog"));
        QVERIFY(dialog);
        // Compared through lg() rather than with a literal, so the check holds in whatever
        // language is active.
        QCOMPARE(visible<QLabel>(QStringLiteral("uiDialogTitle"))->text(), lg("Tip"));
        // Plain text: the markup is shown as it is.
        QTextEdit *message = visible<QTextEdit>(QStringLiteral("uiDialogMessage"));
        // Had the message been read as HTML, toPlainText() would give "not bold" without its tags
        // and the comparison would fail.
        QCOMPARE(message->toPlainText(), QStringLiteral("Delete this chat? <b>not bold</b>"));
        QVERIFY(message->isReadOnly());
        QCOMPARE(visible<QPushButton>(QStringLiteral("uiDialogCancel"))->text(), lg("Cancel"));
        QCOMPARE(visible<QPushButton>(QStringLiteral("uiDialogConfirm"))->text(), lg("Confirm"));
        // Centred over the window, which it covers with its barrier.
        QCOMPARE(dialog->x() + dialog->width() / 2, window->width() / 2);
        // The layer is as large as the 950 by 680 window, so the point (5, 5) clicked below hits
        // the barrier near its corner, away from the centred dialog.
        QCOMPARE(visible(QStringLiteral("uiDialogLayer"))->size(), window->size());
        TestUtil::grab(window.get(), QStringLiteral("dialogs_confirm"));

        // A tap outside does not close it.
        QTest::mouseClick(
            visible(QStringLiteral("uiDialogLayer")), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(visible(QStringLiteral("uiDialog")));
    }

    void cancelClosesThenRunsOnCancel()
    {
        // Stays false both if onCancel never runs and if it runs while the dialog is still
        // showing, so the one check after the click covers both.
        bool closedFirst = false;
        bool confirmed = false;
        ConfirmOptions o;
        o.cancelText = QStringLiteral("Keep & stay");
        o.onCancel = [&] { closedFirst = !visible(QStringLiteral("uiDialog")); };
        UI::confirm(
            QStringLiteral("Leave?"), [&] { confirmed = true; }, o);
        QPushButton *cancel = visible<QPushButton>(QStringLiteral("uiDialogCancel"));
        // A button takes a single ampersand as the mark of a shortcut letter and hides it. The
        // caller's text is therefore escaped: "Keep & stay" is stored as "Keep && stay" and drawn
        // with one ampersand.
        QCOMPARE(cancel->text(), QStringLiteral("Keep && stay"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(closedFirst);
        // Cancelling must leave the confirm callback alone.
        QVERIFY(!confirmed);
    }

    void dialogClosesThenRunsCallback()
    {
        int calls = 0;
        bool closedFirst = false;
        UI::dialog(QStringLiteral("Saved to the album"), QStringLiteral("Got it"), [&] {
            ++calls;
            closedFirst = !visible(QStringLiteral("uiDialog"));
        });
        // The one-button form offers no Cancel. Its button goes by the same object name as the
        // Confirm button of a confirmation, which is why the lookup below asks for
        // uiDialogConfirm.
        QVERIFY(!visible(QStringLiteral("uiDialogCancel")));
        QCOMPARE(visible<QLabel>(QStringLiteral("uiDialogTitle"))->text(), lg("Tip"));
        QPushButton *ok = visible<QPushButton>(QStringLiteral("uiDialogConfirm"));
        QCOMPARE(ok->text(), QStringLiteral("Got it"));
        TestUtil::grab(window.get(), QStringLiteral("dialogs_dialog"));
        QTest::mouseClick(ok, Qt::LeftButton);
        // Read straight after the click with no event loop in between, so the callback has to run
        // inside the click itself, and exactly once.
        QCOMPARE(calls, 1);
        QVERIFY(closedFirst);
    }

    void backOnConfirmFalseStaysOpen()
    {
        int calls = 0;
        int closed = 0;
        ConfirmOptions o;
        // With this off, Confirm only runs its callback and the dialog stays until code closes it,
        // so the callback could run again on another press.
        o.backOnConfirm = false;
        o.confirmText = QStringLiteral("Upgrade");
        // The value is read as 0xAARRGGBB: red 229, green 57, blue 53. This QColor constructor
        // ignores the alpha byte and makes the colour opaque.
        o.confirmTextColor = QColor(0xFFE53935);
        // Counts the closing apart from the confirm callback: it must still be 0 after the press
        // and become 1 only with closeDialog().
        o.onClosed = [&] { ++closed; };
        UI::confirm(
            QStringLiteral("A new version is out"), [&] { ++calls; }, o);
        QTest::mouseClick(visible<QPushButton>(QStringLiteral("uiDialogConfirm")), Qt::LeftButton);
        QCOMPARE(calls, 1);
        QVERIFY(visible(QStringLiteral("uiDialog")));
        QCOMPARE(closed, 0);
        UI::closeDialog();
        QVERIFY(!visible(QStringLiteral("uiDialog")));
        QCOMPARE(closed, 1);
    }

    void contentWidgetAndStackedDialogs()
    {
        ConfirmOptions o;
        // Made without a parent. The dialog takes it in, which shows below when visible() finds it
        // among the window's children.
        auto *body = new QLabel(QStringLiteral("Version: 2.0(7)\n\nUpdate content:\nfaster"));
        body->setObjectName(QStringLiteral("customBody"));
        o.contentWidget = body;
        o.title = QStringLiteral("Discover a new version");
        // The message is empty and there is no confirm callback; the content widget stands in the
        // place of the text.
        UI::confirm(QString(), {}, o);
        UI::confirm(QStringLiteral("Second"));
        QCOMPARE(visibleCount(QStringLiteral("uiDialog")), 2);
        QVERIFY(visible(QStringLiteral("customBody")));
        // Closing goes from the newest to the oldest: the count drops from 2 to 1 and customBody,
        // which belongs to the first dialog, is still showing.
        UI::closeDialog(); // the top one
        QCOMPARE(visibleCount(QStringLiteral("uiDialog")), 1);
        QVERIFY(visible(QStringLiteral("customBody")));
        UI::closeDialog();
        QCOMPARE(visibleCount(QStringLiteral("uiDialog")), 0);
    }

    // Code takes a tagged dialog away wherever it stands; the others stay.
    void taggedDialogsAreTakenAway()
    {
        int closed = 0;
        ConfirmOptions tagged;
        tagged.tag = QStringLiteral("store");
        tagged.onClosed = [&] { ++closed; };
        UI::confirm(QStringLiteral("Messages cannot be saved"), {}, tagged);
        UI::confirm(QStringLiteral("On top"));
        // A tag that no open dialog carries closes nothing, and the untagged dialog is not taken
        // as a match either.
        UI::closeDialogs(QStringLiteral("other"));
        QCOMPARE(visibleCount(QStringLiteral("uiDialog")), 2);
        // The tagged dialog is the lower of the two. Its onClosed runs just as for any other way
        // of closing, and the message left showing proves that the right one went.
        UI::closeDialogs(QStringLiteral("store"));
        QCOMPARE(closed, 1);
        QCOMPARE(visibleCount(QStringLiteral("uiDialog")), 1);
        QCOMPARE(visible<QTextEdit>(QStringLiteral("uiDialogMessage"))->toPlainText(),
            QStringLiteral("On top"));
        UI::closeDialog();
        QCOMPARE(visibleCount(QStringLiteral("uiDialog")), 0);
    }

    // A dialog shows its whole text: every line, and a long path broken where it must be.
    void longTextsAreShownWhole_data()
    {
        QTest::addColumn<QString>("message");
        // The path has no spaces, so wrapping between words alone cannot make it fit.
        const QString folder = QStringLiteral(
            "/home/someone/.local/share/Corvalin/Corvalin/databases/users/im_user_1234567890/"
            "backups/and/some/more/folders/that/make/a/path/longer/than/the/dialog/is/wide");
        // lg() fills %folder% and %reason% from the map, so the row holds the finished text and
        // the test can compare the dialog with it directly.
        QTest::newRow("unwritable folder")
            << lg(QStringLiteral("Messages cannot be stored in %folder%: %reason%. Check that "
                                 "the folder can be written, then sign in again."),
                   { { QStringLiteral("folder"), folder },
                       { QStringLiteral("reason"),
                           QStringLiteral("unable to open database file (attempt to write a "
                                          "readonly database)") } });
        QTest::newRow("damaged store")
            << lg(QStringLiteral("The message store was damaged and has been made anew; "
                                 "messages are loaded again from the service. The damaged "
                                 "file is kept as %file%"),
                   { { QStringLiteral("file"),
                       folder + QStringLiteral("/im_user_1.db.damaged-20261227-101500") } });
        // No space or punctuation offers a place to break, so this row passes only if a line may
        // be broken inside a word.
        QTest::newRow("one long word") << QString(300, QLatin1Char('W'));
    }

    void longTextsAreShownWhole()
    {
        QFETCH(QString, message);
        UI::dialog(message);
        QWidget *dialog = visible(QStringLiteral("uiDialog"));
        QVERIFY(dialog);
        QTextEdit *text = visible<QTextEdit>(QStringLiteral("uiDialogMessage"));
        QVERIFY(text);
        TestUtil::grab(
            window.get(), QStringLiteral("dialogs_long_%1").arg(QTest::currentDataTag()));
        // As tall as its wrapped lines, none wider than the box, nothing to scroll.
        QTextDocument *doc = text->document();
        // The document must be laid out at exactly the widget's width; the height and width checks
        // below would say little about what is drawn if the two differed.
        QCOMPARE(doc->textWidth(), qreal(text->width()));
        // idealWidth() is the width the laid-out text really uses. A run that could not be broken
        // would push it past the box.
        QVERIFY2(doc->idealWidth() <= text->width(),
            qPrintable(QStringLiteral("%1 > %2").arg(doc->idealWidth()).arg(text->width())));
        // The document's height already counts the wrapped lines, so a shorter widget would cut
        // off the last of them.
        QVERIFY2(text->height() >= doc->size().height(),
            qPrintable(QStringLiteral("%1 < %2").arg(text->height()).arg(doc->size().height())));
        // A maximum of 0 leaves the scroll bar no range to move in.
        QCOMPARE(text->verticalScrollBar()->maximum(), 0);
        // All of it inside the dialog, and the dialog inside the window.
        const QRect inDialog(text->mapTo(dialog, QPoint(0, 0)), text->size());
        // mapTo() is needed because the text may sit several widgets deep, where its own position
        // is not relative to the dialog.
        QVERIFY(dialog->rect().contains(inDialog));
        QVERIFY(window->rect().contains(dialog->geometry()));
        // Breaking lines to fit must not alter the text: 300 letters in are 300 letters out, with
        // no ellipsis and no added line breaks.
        QCOMPARE(text->toPlainText(), message);
    }

    void actionSheetRunsOnlyTheChosenEntry()
    {
        QStringList ran;
        // An entry runs once the sheet is gone (it may open a modal dialog of its own).
        const auto entry = [&](const QString &name) {
            // The name is captured by copy because the returned lambda outlives the argument of
            // entry(). If the sheet were still showing, the list would hold "forward over the
            // sheet" and the comparison after the click would fail.
            return [&ran, this, name] {
                ran << (visible(QStringLiteral("uiActionSheet")) ? name + " over the sheet" : name);
            };
        };
        // The sheet is open as soon as the call returns, so its entries can be looked up without
        // waiting. The task is kept to see when the sheet is done.
        auto task = UI::showActionSheet({ { QStringLiteral("Save image"), entry("save"), {} },
            { QStringLiteral("Forward"), entry("forward"), {} } });
        QList<QPushButton *> entries;
        for (QPushButton *b : window->findChildren<QPushButton *>(QStringLiteral("uiSheetItem")))
            if (b->isVisible())
                entries << b;
        QCOMPARE(entries.size(), 2);
        // No title was passed, so no title row may show.
        QVERIFY(!visible(QStringLiteral("uiSheetTitle")));
        QPushButton *cancel = visible<QPushButton>(QStringLiteral("uiSheetCancel"));
        QCOMPARE(cancel->text(), lg("Cancel"));
        // The second check gives the first its meaning: red must mark Cancel alone and not every
        // entry.
        QVERIFY(showsRed(cancel));
        QVERIFY(!showsRed(entries[0]));
        // At the foot of the window.
        QWidget *sheet = visible(QStringLiteral("uiActionSheet"));
        // QRect::bottom() is y + height - 1. In a window 680 high a sheet flush with the foot ends
        // at 679, and the check accepts anything beyond 660.
        QVERIFY(sheet->geometry().bottom() > window->height() - 20);
        TestUtil::grab(window.get(), QStringLiteral("dialogs_action_sheet"));
        QVERIFY(!task.isReady());
        QTest::mouseClick(entries[1], Qt::LeftButton);
        // The entry runs within the click, while the task may need a turn of the event loop to
        // finish, hence the polling on the next line.
        QCOMPARE(ran, QStringList { "forward" });
        QTRY_VERIFY(task.isReady());
        QVERIFY(!visible(QStringLiteral("uiActionSheet")));
    }

    // Both ways out share one test body, since they must have the same outcome: the task finishes
    // and no entry runs.
    void actionSheetCancelAndBarrierOnlyClose_data()
    {
        QTest::addColumn<bool>("barrier");
        QTest::newRow("cancel entry") << false;
        QTest::newRow("tap outside") << true;
    }

    void actionSheetCancelAndBarrierOnlyClose()
    {
        QFETCH(bool, barrier);
        int ran = 0;
        auto task = UI::showActionSheet(
            { { QStringLiteral("Call"), [&] { ++ran; }, {} } }, QStringLiteral("138 0000 0000"));
        QCOMPARE(visible<QLabel>(QStringLiteral("uiSheetTitle"))->text(),
            QStringLiteral("138 0000 0000"));
        if (!barrier)
            TestUtil::grab(window.get(), QStringLiteral("dialogs_action_sheet_title"));
        // The point (5, 5) is in the top corner of the layer, far from the sheet at the foot.
        if (barrier)
            QTest::mouseClick(
                visible(QStringLiteral("uiActionSheetLayer")), Qt::LeftButton, {}, QPoint(5, 5));
        else
            QTest::mouseClick(
                visible<QPushButton>(QStringLiteral("uiSheetCancel")), Qt::LeftButton);
        QTRY_VERIFY(task.isReady());
        QCOMPARE(ran, 0);
    }

    // The sheet is built from the caller's own widgets, and these close it themselves by passing
    // closePopup() a widget from inside the popup.
    void cupertinoSheetIsClosedByItsViews()
    {
        int picked = 0;
        auto *album = new QPushButton(QStringLiteral("Choose from album"));
        auto *camera = new QPushButton(QStringLiteral("Take a photo"));
        auto *cancel = new QPushButton(QStringLiteral("Cancel"));
        for (QPushButton *b : { album, camera, cancel })
            b->setFixedHeight(50);
        // closePopup() runs here inside the clicked signal of a button that belongs to the sheet,
        // so the button must not be deleted before that signal has returned.
        connect(album, &QPushButton::clicked, this, [&picked, album] {
            ++picked;
            UI::closePopup(album);
        });
        connect(cancel, &QPushButton::clicked, this, [cancel] { UI::closePopup(cancel); });
        UI::showCupertinoActionSheet({ album, camera }, cancel);
        QWidget *sheet = visible(QStringLiteral("uiCupertinoSheet"));
        QVERIFY(sheet);
        // The buttons were made without parents; the sheet has adopted them, and so owns them.
        QVERIFY(sheet->isAncestorOf(album) && sheet->isAncestorOf(cancel));
        QVERIFY(sheet->geometry().bottom() > window->height() - 20);
        // Both positions are mapped to the sheet because the buttons may have different parents,
        // and their own y values could not be compared then.
        QVERIFY(cancel->mapTo(sheet, QPoint()).y() > camera->mapTo(sheet, QPoint()).y());
        TestUtil::grab(window.get(), QStringLiteral("dialogs_cupertino_sheet"));
        QTest::mouseClick(album, Qt::LeftButton);
        QCOMPARE(picked, 1);
        QVERIFY(!visible(QStringLiteral("uiCupertinoSheet")));
    }

    void fullScreenPopupSlidesAndReturnsItsResult_data()
    {
        QTest::addColumn<bool>("fromBottom");
        QTest::newRow("from bottom") << true;
        QTest::newRow("from top") << false;
    }

    void fullScreenPopupSlidesAndReturnsItsResult()
    {
        QFETCH(bool, fromBottom);
        auto *view = new QLabel(QStringLiteral("Popup page"));
        view->setAlignment(Qt::AlignCenter);
        view->setStyleSheet(QStringLiteral("background: white;"));
        auto task = UI::fullScreenPopup(view, fromBottom);
        QWidget *box = visible(QStringLiteral("uiFullScreenPopup"));
        QVERIFY(box);
        QCOMPARE(box->size(), QSize(375, 600));
        // The resting place for a 375 by 600 box in the 950 by 680 window is y = (680 - 600) / 2 =
        // 40 and x = (950 - 375) / 2 = 287, the half pixel being dropped.
        const int finalY = (window->height() - 600) / 2;
        QCOMPARE(box->x(), (window->width() - 375) / 2);
        // It starts off the window on its side and slides to the centre.
        QVERIFY(fromBottom ? box->y() > finalY : box->y() < finalY);
        // The start position above has to be read before the event loop turns, as the slide moves
        // the box from then on. From here the test polls until it has arrived.
        QTRY_COMPARE(box->y(), finalY);
        TestUtil::grab(window.get(),
            QStringLiteral("dialogs_fullscreen_popup_") + (fromBottom ? "bottom" : "top"));

        // Taps on empty parts and on the barrier do not close it.
        QTest::mouseClick(
            visible(QStringLiteral("uiFullScreenPopupLayer")), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!task.isReady());
        // The view names the popup to close, and the second argument becomes the result of the
        // task that opened it.
        UI::closePopup(view, 42);
        // A task can only be moved, not copied, so it is handed over to the wait and must not be
        // used afterwards.
        QCOMPARE(TestUtil::wait(std::move(task)).toInt(), 42);
        QVERIFY(!visible(QStringLiteral("uiFullScreenPopup")));
    }

    void twoPopupsClosedBackToBackBothReturn()
    {
        // A dialog over a page, closed together in one turn (the forward dialog's Send).
        auto *page = new QLabel(QStringLiteral("Page"));
        auto *card = new QLabel(QStringLiteral("Card"));
        auto pageTask = UI::fullScreenPopup(page, true);
        auto cardTask = UI::widgetPopup(card, false);
        // No event loop runs between the two calls, so the second popup is closed before anything
        // the first one queued has been handled. Both tasks must still finish.
        UI::closePopup(card, 1);
        UI::closePopup(page, 2);
        TestUtil::wait(std::move(cardTask));
        // The page's own value 2 must arrive, not the 1 given to the card.
        QCOMPARE(TestUtil::wait(std::move(pageTask)).toInt(), 2);
        QCoreApplication::processEvents();
        QVERIFY(!visible(QStringLiteral("uiFullScreenPopup")));
    }

    void widgetPopupBarrier_data()
    {
        QTest::addColumn<bool>("dismissible");
        QTest::newRow("dismissible") << true;
        QTest::newRow("not dismissible") << false;
    }

    void widgetPopupBarrier()
    {
        QFETCH(bool, dismissible);
        auto *view = new QPushButton(QStringLiteral("A card"));
        // Small enough to leave the corner at (5, 5) to the barrier.
        view->setFixedSize(200, 120);
        auto task = UI::widgetPopup(view, dismissible);
        QVERIFY(view->isVisible());
        QTest::mouseClick(view, Qt::LeftButton); // a tap on the view stays in the view
        QVERIFY(!task.isReady());
        QTest::mouseClick(
            visible(QStringLiteral("uiWidgetPopupLayer")), Qt::LeftButton, {}, QPoint(5, 5));
        if (!dismissible) {
            // Lets queued events run first; without this a close that was merely posted would go
            // unnoticed and the checks below would pass too early.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QVERIFY(!task.isReady());
            QVERIFY(view->isVisible());
            // Closed by code so that both rows end with a finished task.
            UI::closePopup(view);
        }
        QTRY_VERIFY(task.isReady());
    }

    // Escape, wherever the focus is in the window, does what the top layer's way out does, and
    // only for that layer: Cancel of a confirmation, the one button of a tip, closing the rest.
    void escapeLeavesTheTopLayer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("layer");
        QTest::addColumn<QStringList>("ran");
        QTest::newRow("confirm") << "confirm"
                                 << "uiDialogLayer" << QStringList { "cancel" };
        QTest::newRow("tip") << "tip"
                             << "uiDialogLayer" << QStringList { "ok" };
        QTest::newRow("action sheet") << "sheet"
                                      << "uiActionSheetLayer" << QStringList {};
        QTest::newRow("cupertino sheet") << "cupertino"
                                         << "uiCupertinoSheetLayer" << QStringList {};
        QTest::newRow("widget popup") << "widget"
                                      << "uiWidgetPopupLayer" << QStringList {};
        QTest::newRow("full-screen popup") << "popup"
                                           << "uiFullScreenPopupLayer" << QStringList {};
    }

    void escapeLeavesTheTopLayer()
    {
        QFETCH(QString, kind);
        QFETCH(QString, layer);
        QFETCH(QStringList, ran);
        // The field lies in the window and not in any layer, so Escape is sent to a widget that
        // the top layer does not contain.
        auto *field = new QLineEdit(window.get());
        field->show();
        field->setFocus();
        auto *under = new QLabel(QStringLiteral("The popup under it"));
        // Opened in every row beneath the layer under test, to show that one Escape takes away a
        // single layer.
        auto underTask = UI::fullScreenPopup(under, true);
        QStringList calls;
        // Empty for the confirmation, the tip and the Cupertino sheet, where the test has no task
        // to wait for.
        std::optional<QCoro::Task<>> task;
        if (kind == "confirm") {
            ConfirmOptions o;
            o.onCancel = [&] { calls << "cancel"; };
            UI::confirm(
                QStringLiteral("Leave?"), [&] { calls << "ok"; }, o);
        } else if (kind == "tip") {
            UI::dialog(QStringLiteral("Saved"), lg("Confirm"), [&] { calls << "ok"; });
        } else if (kind == "sheet") {
            task
                = UI::showActionSheet({ { QStringLiteral("Save"), [&] { calls << "save"; }, {} } });
        } else if (kind == "cupertino") {
            UI::showCupertinoActionSheet({ new QPushButton(QStringLiteral("Album")) }, nullptr);
        } else if (kind == "widget") {
            task = UI::widgetPopup(new QPushButton(QStringLiteral("A card")), false);
        } else {
            // The wrapper awaits the popup and drops its result, which turns the task into one
            // without a value. The view is a parameter and not a capture: parameters are kept in
            // the coroutine, whereas captures would die with the temporary lambda.
            task = [](QLabel *view) -> QCoro::Task<> { co_await UI::fullScreenPopup(view, true); }(
                                        new QLabel(QStringLiteral("On top")));
        }
        // The full-screen row uses the same layer name as the popup beneath, so it counts 2 where
        // the others count 1.
        QCOMPARE(visibleCount(layer), kind == "popup" ? 2 : 1);
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(calls, ran);
        // For the full-screen row this is the drop from 2 to 1; for the others it shows that the
        // popup beneath was left alone.
        QCOMPARE(visibleCount(QStringLiteral("uiFullScreenPopupLayer")), 1);
        if (kind != "popup")
            QCOMPARE(visibleCount(layer), 0);
        if (task)
            QTRY_VERIFY(task->isReady());
        QVERIFY(!underTask.isReady());
        // The popup beneath is the top layer now, so the same key closes it.
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(underTask.isReady());
        // With no layer left Escape is the field's again.
        QTest::keyClick(field, Qt::Key_Escape);
        // Neither of the later presses may run a callback a second time.
        QCOMPARE(calls, ran);
    }

    void toastShowsPlainTextAndGoes()
    {
        UI::toast(QStringLiteral("Network anomaly <i>x</i>"));
        QLabel *t = visible<QLabel>(QStringLiteral("uiToast"));
        QVERIFY(t);
        // With automatic detection the label could take the tags for markup, so the format has to
        // be fixed as well as the text.
        QCOMPARE(t->textFormat(), Qt::PlainText);
        QCOMPARE(t->text(), QStringLiteral("Network anomaly <i>x</i>"));
        TestUtil::grab(window.get(), QStringLiteral("dialogs_toast"));
        // Nothing closes the toast here; it has to go by itself once its shortened time is over.
        QTRY_VERIFY(!visible(QStringLiteral("uiToast")));
    }

    void loadingOverlayCoversTheWindow()
    {
        UI::showLoading(QStringLiteral("Loading"));
        QWidget *layer = visible(QStringLiteral("uiLoadingLayer"));
        QVERIFY(layer);
        QCOMPARE(layer->size(), window->size());
        QCOMPARE(
            visible<QLabel>(QStringLiteral("uiLoadingText"))->text(), QStringLiteral("Loading"));
        TestUtil::grab(window.get(), QStringLiteral("dialogs_loading"));
        // The window resizes: the overlay follows.
        window->resize(1000, 700);
        // Polled because the overlay may learn of the new size only through an event.
        QTRY_COMPARE(layer->size(), QSize(1000, 700));
        UI::hideLoading();
        QVERIFY(!visible(QStringLiteral("uiLoadingLayer")));
    }

    // Only a cancellable overlay offers Cancel; a press hides it and calls its action once.
    void loadingOverlayCancel()
    {
        int cancels = 0;
        UI::showCancellableLoading([&] {
            ++cancels;
            // A failing check inside the lambda returns from the lambda alone, but the test is
            // still marked as failed.
            QVERIFY(!visible(QStringLiteral("uiLoadingLayer"))); // hidden first
        });
        QPushButton *cancel = visible<QPushButton>(QStringLiteral("uiLoadingCancel"));
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), lg("Cancel"));
        TestUtil::grab(window.get(), QStringLiteral("dialogs_loading_cancel"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(cancels, 1);
        QVERIFY(!visible(QStringLiteral("uiLoadingLayer")));

        // Shown again after a cancellable overlay, to prove that neither the button nor its action
        // is carried over.
        UI::showLoading();
        QVERIFY(visible(QStringLiteral("uiLoadingLayer")));
        QVERIFY(!visible(QStringLiteral("uiLoadingCancel")));
        UI::hideLoading();
        // Hiding by code is not a cancel, so the count stays at 1.
        QCOMPARE(cancels, 1);
    }
};

// Supplies main() with an application object. The include after it is needed because a Q_OBJECT
// class defined in a source file has its meta-object code compiled along with it.
QTEST_MAIN(TestGuiDialogs)
#include "tst_gui_dialogs.moc"
