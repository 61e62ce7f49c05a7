// The share sheet: rows of icons, a custom button, the cancel line and taps outside.
#include "foundation/lg.h"
#include "shell/components/quil_font.h"
#include "shell/components/share_action_sheet.h"
#include "shell/components/sheet_button.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

class TstGuiShareSheet : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QuilFont::installAppFont(); }
    void webPageSheet();
    void showsThroughUi();
    void itemWithoutTapStillCloses();
    void tapOutsideCloses();
    void noChannels();
    void longRowScrolls();
};

void TstGuiShareSheet::webPageSheet()
{
    QStringList log;
    bool refreshed = false;
    // Declared ahead of the channels because the custom button's lambda captures this variable by
    // reference. It is read only at the tap, so the same channels close whichever sheet is
    // current, the second one included.
    ShareActionSheet *sheet = nullptr;
    QList<ShareChannel> channels {
        { { ShareItem { 8, lg("Open in browser"), {}, [&] { log << "browser"; } },
            ShareItem { 5, lg("Copy link"), {}, [&] { log << "copy"; } } } },
        { { ShareItem { ShareItem::kOwnButton, lg("Refresh"),
            [&] {
                // Makes a new button at each call. The first sheet takes its button with it when
                // deleted, so the second sheet needs one of its own.
                return new SheetButton(QStringLiteral("assets/images/reload.png"), [&] {
                    refreshed = true;
                    sheet->close();
                });
            },
            [&] { log << "refresh item"; } } } },
    };
    sheet = new ShareActionSheet(channels, lg("Cancel"));
    QSignalSpy closed(sheet, &ShareActionSheet::closed);
    sheet->resize(380, 420);
    sheet->show();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    // Item views are numbered across the rows: two in the first and one in the second make three,
    // and index 2 is the custom button's item.
    QCOMPARE(sheet->itemViews().size(), 3);
    QCOMPARE(sheet->rowViews().size(), 2);
    TestUtil::grab(sheet, "share_sheet");
    TestUtil::grabHiDpi(sheet, "share_sheet");

    QTest::mouseClick(sheet->itemViews()[0], Qt::LeftButton, {}, QPoint(30, 60));
    QCOMPARE(log, QStringList { "browser" });
    QCOMPARE(closed.size(), 1);
    QVERIFY(sheet->isClosed());

    // The custom button answers its own tap, not the item's.
    auto *button = sheet->itemViews()[2]->findChild<SheetButton *>();
    QVERIFY(button);
    delete sheet;
    sheet = new ShareActionSheet(channels, lg("Cancel"));
    sheet->show();
    // Looked up again, since the earlier pointer belonged to the deleted sheet.
    button = sheet->itemViews()[2]->findChild<SheetButton *>();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(24, 24));
    QVERIFY(refreshed);
    // Still the single entry from the first sheet: "refresh item" would be here if the tap had
    // gone through to the item as well.
    QCOMPARE(log, QStringList { "browser" });
    QVERIFY(sheet->isClosed());
    delete sheet;
}

void TstGuiShareSheet::showsThroughUi()
{
    // Must exist before showSheet(), as it takes the popup request and keeps its view, flags and
    // open state for the checks.
    RecordingUi ui;
    auto *sheet = new ShareActionSheet({ { { ShareItem { 7, "Copy", {}, {} } } } }, "Cancel");
    sheet->showSheet();
    QCOMPARE(ui.popups.size(), 1);
    QCOMPARE(ui.popups[0].view, sheet);
    QVERIFY(ui.popups[0].fullScreen);
    QVERIFY(ui.popups[0].fromBottom);
    QTest::mouseClick(sheet->cancelLine(), Qt::LeftButton, {}, QPoint(20, 10));
    QVERIFY(!ui.popups[0].open);
}

// The item's callback is empty, so the tap has nothing to run; closing must not depend on there
// being one.
void TstGuiShareSheet::itemWithoutTapStillCloses()
{
    ShareActionSheet sheet({ { { ShareItem { 7, "Copy", {}, {} } } } }, "Cancel");
    sheet.resize(300, 300);
    sheet.show();
    QTest::mouseClick(sheet.itemViews()[0], Qt::LeftButton, {}, QPoint(30, 30));
    QVERIFY(sheet.isClosed());
}

void TstGuiShareSheet::tapOutsideCloses()
{
    int taps = 0;
    ShareActionSheet sheet({ { { ShareItem { 7, "Copy", {}, [&] { ++taps; } } } } }, "Cancel");
    sheet.resize(300, 400);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    // Makes sure the click at y 20 lands above the panel and not on it, so the close can only come
    // from the area outside.
    QVERIFY(sheet.sheet()->geometry().top() > 50);
    QTest::mouseClick(&sheet, Qt::LeftButton, {}, QPoint(150, 20));
    QVERIFY(sheet.isClosed());
    QCOMPARE(taps, 0);
}

void TstGuiShareSheet::noChannels()
{
    ShareActionSheet sheet({}, "Cancel");
    sheet.resize(300, 200);
    sheet.show();
    QVERIFY(sheet.itemViews().isEmpty());
    QVERIFY(sheet.rowViews().isEmpty());
    QVERIFY(sheet.cancelLine()->isVisible());
    // An own-button item without a button shows nothing at all.
    ShareActionSheet hollow(
        { { { ShareItem { ShareItem::kOwnButton, "Nothing", {}, {} } } } }, "Cancel");
    // Without a builder there is no button to show, and the item must be left out instead of
    // leaving a blank view in the row.
    QVERIFY(hollow.itemViews().isEmpty());
}

// Ten items are wider than the 320 pixel sheet and one is not, so only the first row gets a scroll
// range. Each row has its own scroll area, and moving one leaves the other at 0.
void TstGuiShareSheet::longRowScrolls()
{
    ShareChannel many, few;
    for (int i = 0; i < 10; ++i)
        many.items << ShareItem { i, QStringLiteral("Item %1").arg(i), {}, {} };
    few.items << ShareItem { 7, "Copy", {}, {} };
    ShareActionSheet sheet({ many, few }, "Cancel");
    sheet.resize(320, 400);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    auto *first = qobject_cast<QScrollArea *>(sheet.rowViews()[0]);
    auto *second = qobject_cast<QScrollArea *>(sheet.rowViews()[1]);
    QVERIFY(first->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(second->horizontalScrollBar()->maximum(), 0);
    first->horizontalScrollBar()->setValue(100);
    QCOMPARE(second->horizontalScrollBar()->value(), 0);
    TestUtil::grab(&sheet, "share_sheet_scrolled");
}

QTEST_MAIN(TstGuiShareSheet)
#include "tst_gui_share_sheet.moc"
