// The system notices' painted rows: the amount block, the parts a body without extras keeps, the
// content folded at five lines and unfolded by a tap, and the taps on the links, all through the
// list model and its delegate in a list view.
#include "account/notify/notice_card.h"
#include "account/notify/notice_delegate.h"
#include "account/notify/notice_list_model.h"
#include "foundation/lg.h"
#include "shell/components/full_list_view.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The title and time are fixed, so tests differ by body and id alone. The body goes in as a nested
// map under "body"; lists of two notices pass id 2 for the second to keep the ids apart.
QVariantMap noticeWith(const QVariantMap &body, int id = 1)
{
    return { { "id", id }, { "title", "Refund" }, { "created_at", "2020-01-02 03:04:05" },
        { "body", body } };
}

// The notices in a list view as the page shows them.
struct List {
    // Declared before the view, so it is destroyed after it and the view does not outlive the
    // model it shows.
    NoticeListModel model;
    FullListView view;
    // Parented to the view, which deletes it. It stands below the view because members are built
    // in this order and the initializer takes the view's address.
    NoticeDelegate *delegate;
    // Checks the model's signals and indexes during the test and reports a breach as a test
    // failure. It is attached before the constructor appends, so the first insert is checked too.
    QAbstractItemModelTester tester { &model,
        QAbstractItemModelTester::FailureReportingMode::QtTest };

    explicit List(const QVariantList &notices)
        : delegate(new NoticeDelegate(&view))
    {
        // Where the delegate paints nothing, the viewport leaves the target's own pixels. The
        // pixel checks on the gaps between cards need this.
        view.viewport()->setAutoFillBackground(false);
        view.setItemDelegate(delegate);
        view.setModel(&model);
        // The same width of 375 that amounts() lays its card out for. The height is just a start:
        // later tests wait for the view to take the height of its rows.
        view.resize(375, 100);
        // Appended after setModel(), so the rows reach the view as an insert, the way a fetched
        // page does.
        model.append(notices);
        view.show();
    }
    // Laid out for the row's present state. After a tap that folds or unfolds, ask again rather
    // than keep values from the earlier layout, as the fold test does.
    const NoticeCard &card(int row) { return delegate->card(model.index(row, 0)); }
    // A tap at the middle of the row's part of that name.
    bool tap(int row, const QString &target)
    {
        // Gives false for a part that is not there, so a caller's QVERIFY fails at once instead of
        // clicking some other spot.
        const NoticeCard::Target *t = card(row).target(target);
        if (!t)
            return false;
        // A target's rect counts from the row's own corner, so the row's place in the viewport is
        // added. The point is worked out before the click, since the click may change the layout
        // the pointer refers to.
        const QPoint at = view.visualRect(model.index(row, 0)).topLeft() + t->rect.center();
        QTest::mouseMove(view.viewport(), at);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        return true;
    }
};

} // namespace

// Most tests go through List and tap what the card lays out; amounts() builds its card without a
// view. The recorder is shared by the whole run and no test empties its dialogs, so dialog counts
// are compared with a size taken just before the tap.
class TestGuiNotifyItem : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingUi> ui;

private slots:
    void initTestCase() { ui = std::make_unique<RecordingUi>(); }

    // A number above zero is income, zero and below are payment. The kind and the colour carry the
    // direction, so -8 shows as "8". Text is read as a number, which turns "3.10" into "3.1". Rows
    // without a block leave value and colour unread.
    void amounts_data()
    {
        QTest::addColumn<QVariant>("amount");
        QTest::addColumn<QString>("kind"); // "" for no block
        QTest::addColumn<QString>("value");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("12.5") << QVariant(12.5) << "Income amount"
                              << "12.5" << QRgb(0xFF43A047);
        QTest::newRow("-8") << QVariant(-8) << "Pay amount"
                            << "8" << QRgb(0xFFE53935);
        QTest::newRow("0") << QVariant(0) << "Pay amount"
                           << "0" << QRgb(0xFFE53935);
        QTest::newRow("text number") << QVariant("3.10") << "Income amount"
                                     << "3.1" << QRgb(0xFF43A047);
        QTest::newRow("empty text") << QVariant("") << ""
                                    << "" << QRgb(0);
        QTest::newRow("absent") << QVariant() << ""
                                << "" << QRgb(0);
    }

    void amounts()
    {
        QFETCH(QVariant, amount);
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(QRgb, colour);
        QVariantMap body;
        // An invalid variant means the key is left out of the body altogether, which is a
        // different case from the row that inserts an empty text.
        if (amount.isValid())
            body.insert("amount", amount);
        const NoticeCard card = NoticeCard::make(noticeWith(body), 375, false);
        const NoticeCard::Text *kindText = card.text("amountKind");
        // The block is there exactly when a kind is expected. Without one the test ends here, as
        // the texts read below would be null pointers.
        QCOMPARE(bool(kindText), !kind.isEmpty());
        if (!kindText)
            return;
        // The table holds the key of the text; the card holds its translation.
        QCOMPARE(kindText->text, lg(kind));
        // Compares alpha as well, hence the leading FF in the table's colours.
        QCOMPARE(kindText->color.rgba(), colour);
        QCOMPARE(card.text("amountSign")->text, QStringLiteral("￥"));
        QCOMPARE(card.text("amountValue")->text, value);
        // The sign and the figures stand on one line, inside the card.
        QCOMPARE(card.text("amountSign")->rect.bottom(), card.text("amountValue")->rect.bottom());
        QVERIFY(card.card.contains(card.text("amountValue")->rect));
    }

    void aBodyWithOnlyALink()
    {
        // The "alert:" link shows the rest of itself in a dialog, so a tap leaves "Opened" in the
        // recorder without any page being opened. The second notice has content but no link, for
        // the opposite case.
        List list(
            { noticeWith({ { "link", "alert:Opened" } }), noticeWith({ { "content", "x" } }, 2) });
        const NoticeCard &card = list.card(0);
        QVERIFY(!card.text("noticeTime")->text.isEmpty());
        QCOMPARE(card.text("noticeTitle")->text, QStringLiteral("Refund"));
        QVERIFY(card.pictures.isEmpty());
        for (const char *absent : { "amountKind", "optionTitle", "noticeLinkTitle" })
            QVERIFY2(!card.text(absent), absent);
        QVERIFY(!card.hasContent);
        QVERIFY(card.target("noticeDetail"));
        // The title block and the "Detail" row both open the link.
        for (const char *target : { "noticeUpper", "noticeDetail" }) {
            const qsizetype before = ui->dialogs.size();
            QVERIFY2(list.tap(0, target), target);
            // The dialog may come after the click has returned, so the count is waited for.
            // Confirming it below clears the way for the next target's tap.
            QTRY_COMPARE(ui->dialogs.size(), before + 1);
            QCOMPARE(ui->dialogs.last().message, QStringLiteral("Opened"));
            ui->pressConfirm();
        }
        // Without a link the upper block is no tap target, and a tap on it does nothing.
        QVERIFY(!list.card(1).target("noticeUpper"));
        QVERIFY(!list.card(1).target("noticeDetail"));
        const qsizetype before = ui->dialogs.size();
        const QRect second = list.view.visualRect(list.model.index(1, 0));
        // Clicks by position, because tap() would return false for a target that does not exist
        // and send no click at all.
        QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {},
            second.topLeft() + list.card(1).card.center());
        QCOMPARE(ui->dialogs.size(), before);
    }

    void furtherLinksOpenTheirOwn()
    {
        List list({ noticeWith({ { "links",
            QVariantList { QVariantMap { { "title", "First" }, { "link", "alert:One" } },
                QVariantMap { { "title", "Second" }, { "link", "alert:Two" } } } } }) });
        const NoticeCard &card = list.card(0);
        // Both link rows carry the name "noticeLink", so a lookup by name cannot tell them apart.
        // They are gathered in layout order, and the check on their rects shows that the first
        // lies above the second.
        QList<const NoticeCard::Target *> links;
        for (const NoticeCard::Target &t : card.targets)
            if (t.name == "noticeLink")
                links.append(&t);
        QCOMPARE(links.size(), 2);
        QVERIFY(links.at(0)->rect.bottom() < links.at(1)->rect.top());
        const QPoint origin = list.view.visualRect(list.model.index(0, 0)).topLeft();
        // Starts with the second link: if a tap opened the first link whichever row was hit, the
        // first round would already fail with "One" in place of "Two".
        for (int i : { 1, 0 }) {
            const qsizetype before = ui->dialogs.size();
            QTest::mouseClick(
                list.view.viewport(), Qt::LeftButton, {}, origin + links.at(i)->rect.center());
            QTRY_COMPARE(ui->dialogs.size(), before + 1);
            QCOMPARE(ui->dialogs.last().message, i ? QStringLiteral("Two") : QStringLiteral("One"));
            ui->pressConfirm();
        }
    }

    void sixLinesFoldAtFiveAndUnfoldOnATap()
    {
        const QString text = "one\ntwo\nthree\nfour\nfive\nsix";
        List list({ noticeWith({ { "content", text } }),
            noticeWith({ { "content", "one\ntwo\nthree\nfour\nfive" } }, 2) });
        // Set up after the list is filled, so it counts what the taps cause and nothing from the
        // loading.
        QSignalSpy changed(&list.model, &QAbstractItemModel::dataChanged);
        // Kept as a plain number, so it can be compared with the layouts after unfolding and after
        // folding again.
        const int folded = list.card(0).height;
        QVERIFY(list.card(0).overflow);
        QVERIFY(list.card(0).contentHtml().contains(lg("Expand")));
        // The sixth line is left out of the folded HTML itself, not merely cut off when painting.
        QVERIFY(!list.card(0).contentHtml().contains("six"));
        QVERIFY(list.card(0).card.contains(list.card(0).target("noticeToggle")->rect));
        QVERIFY(list.tap(0, "noticeToggle"));
        // One tap gives one change signal, and the row's state is kept in the model under
        // ExpandedRole, from where the next layout takes it.
        QCOMPARE(changed.size(), 1);
        QVERIFY(list.model.index(0, 0).data(NoticeListModel::ExpandedRole).toBool());
        QVERIFY(list.card(0).contentHtml().contains("six"));
        QVERIFY(list.card(0).contentHtml().contains(lg("Fold")));
        QVERIFY(list.card(0).height > folded);
        // The view grows with the unfolded row.
        QTRY_COMPARE(list.view.height(), list.card(0).height + list.card(1).height);
        // The second tap must bring back the very same height, so nothing of the unfolded layout
        // remains.
        QVERIFY(list.tap(0, "noticeToggle"));
        QVERIFY(!list.model.index(0, 0).data(NoticeListModel::ExpandedRole).toBool());
        QCOMPARE(list.card(0).height, folded);
        // Five lines fit: no toggle.
        QVERIFY(!list.card(1).overflow);
        QVERIFY(!list.card(1).target("noticeToggle"));
    }

    void textsArePlain()
    {
        List list({ noticeWith(
            { { "options",
                  QVariantList { QVariantMap { { "title", "<b>T</b>" }, { "text", "v" } } } },
                { "links", QVariantList { QVariantMap { { "title", "<i>L</i>" } } } } }) });
        // The tags must come through as typed characters: a title from the service is shown as
        // text and not read as markup. The option title also has no word wrap flag, so it stays on
        // one line.
        QCOMPARE(list.card(0).text("optionTitle")->text, QStringLiteral("<b>T</b>"));
        QCOMPARE(list.card(0).text("noticeLinkTitle")->text, QStringLiteral("<i>L</i>"));
        QVERIFY(!(list.card(0).text("optionTitle")->flags & Qt::TextWordWrap));
        TestUtil::grab(&list.view, "notice_options_links");
    }

    void pagesComeAsInsertsAndRowsArePainted()
    {
        List list({});
        QSignalSpy inserted(&list.model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&list.model, &QAbstractItemModel::modelReset);
        // Two pages of two rows and one row. The model must announce each as an insert of its own,
        // without a reset that would make the view start over.
        list.model.append({ noticeWith({}, 1), noticeWith({}, 2) });
        list.model.append({ noticeWith({}, 3) });
        QCOMPARE(inserted.size(), 2);
        // The second argument of rowsInserted is the first new row. Rows 0 and 1 are there
        // already, so the second page starts at 2.
        QCOMPARE(inserted.at(1).at(1).toInt(), 2);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(list.model.notice(2).value("id").toInt(), 3);
        // No widget per row: the view paints them, the white card of each where its row lies.
        QVERIFY(list.view.viewport()->findChildren<QWidget *>().isEmpty());
        // The three notices differ by id alone and so have equal heights. This wait must come
        // before the image is made, as the image takes the view's size and would otherwise miss
        // the lower rows.
        QTRY_COMPARE(list.view.height(), 3 * list.card(0).height);
        QImage shot(list.view.size(), QImage::Format_ARGB32);
        shot.fill(Qt::black);
        // DrawChildren without DrawWindowBackground keeps the view's own background out of the
        // picture, so places nobody paints stay black.
        list.view.render(&shot, {}, {}, QWidget::DrawChildren);
        for (int row = 0; row < 3; ++row) {
            const QRect r = list.view.visualRect(list.model.index(row, 0));
            const QRect card = list.card(row).card.translated(r.topLeft());
            // Two samples per row: just inside the card's left edge it is white, and three pixels
            // in from the row's corner it is still black, which shows the margin around the card
            // and that each card lies in its own row.
            QCOMPARE(shot.pixelColor(card.left() + 3, card.center().y()), QColor(Qt::white));
            QCOMPARE(shot.pixelColor(r.left() + 3, r.top() + 3), QColor(Qt::black));
        }
    }
};

QTEST_MAIN(TestGuiNotifyItem)
#include "tst_gui_notify_item.moc"
