// The folded long text: the folded form fills exactly the line limit with its expand label, the
// labels flip it, a new width measures it again, and short or unlimited texts stay whole.
#include "foundation/app_notifier.h"
#include "foundation/lg.h"
#include "shell/components/text_limit_display.h"
#include "support/test_util.h"

#include <QTest>

namespace {

// Long enough to overflow five lines at 220 pixels and short enough to fit three lines at 4000, as
// the tests rely on both. It contains neither "Expand" nor "Fold", so finding one of these words
// in the view's text means that a label is there. Its closing words are checked after unfolding,
// so change them in both places.
const QString kLong = QStringLiteral(
    "The harbour opened at dawn and the first boats went out before the fog had lifted. "
    "By noon the nets were full, the gulls loud, and the market on the quay was busy with "
    "buyers from three towns along the coast, each of them sure of a better price than the "
    "last. Evening brought rain, and the lamps along the wall came on one by one.");

// The size is set in pixels so that it doesn't follow the screen's dots per inch. The view and the
// direct measuring calls must share this font, or their line counts would not be comparable.
QFont testFont()
{
    QFont f;
    f.setPixelSize(14);
    return f;
}

} // namespace

// Exercises the folding of a long text through real windows, and through the static measuring
// functions without one. The window tests show the view, wait for it to be exposed, then poll,
// since the fold may settle only once events have run. Expected line counts come from the same
// measuring function, at the view's own content width, so no test depends on fixed character
// positions.
class TestGuiTextLimitDisplay : public QObject {
    Q_OBJECT

private slots:
    void foldsToTheLimitAtEachWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("limit");
        QTest::newRow("narrow, 3 lines") << 220 << 3;
        QTest::newRow("wide, 3 lines") << 520 << 3;
        QTest::newRow("narrow, 5 lines") << 220 << 5;
    }
    void foldsToTheLimitAtEachWidth()
    {
        QFETCH(int, width);
        QFETCH(int, limit);
        TextLimitDisplay view(kLong, limit, { testFont(), QColor(Qt::black) }, QColor(0xFF2C6BED),
            QStringLiteral("Expand"), QStringLiteral("Fold"));
        view.setFixedWidth(width);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.isOverflow());
        const QString shrink = view.shrinkText();
        QVERIFY(shrink.endsWith(QStringLiteral("...")));
        // Takes off the three dots, leaving the part that must be an unchanged beginning of the
        // source text.
        const QString prefix = shrink.chopped(3);
        QVERIFY(!prefix.isEmpty());
        QVERIFY(kLong.startsWith(prefix));
        const int w = view.contentsRect().width();
        // Exactly the limit with the label, and one more character would not fit.
        QCOMPARE(TextLimitDisplay::lineCount(shrink + " Expand", testFont(), w), limit);
        // If the prefix has 100 characters, this measures the first 101 with the dots and label
        // added, which must spill past the limit. Together with the check above it pins the
        // longest possible fold, not just one that fits.
        QVERIFY(
            TextLimitDisplay::lineCount(kLong.left(prefix.size() + 1) + "... Expand", testFont(), w)
            > limit);
        QVERIFY(view.text().contains("Expand"));
        QVERIFY(!view.text().contains("Fold"));
        view.adjustSize();
        TestUtil::grab(&view, QStringLiteral("text_limit_folded_%1_%2").arg(width).arg(limit));

        // Emitting the label's own signal stands in for a click, with no need to find where the
        // link is drawn. The way back below goes through toggle() instead, so both routes are
        // covered.
        emit view.linkActivated(QStringLiteral("#toggle"));
        QVERIFY(view.isExpanded());
        QVERIFY(view.text().contains("Fold"));
        // These words lie beyond the fold, so they appear only when the whole text is shown.
        QVERIFY(view.text().contains("lamps along the wall came on one by one."));
        view.adjustSize();
        TestUtil::grab(&view, QStringLiteral("text_limit_unfolded_%1_%2").arg(width).arg(limit));
        view.toggle();
        QVERIFY(!view.isExpanded());
        QVERIFY(view.text().contains("Expand"));
    }

    void measuresAgainWhenTheWidthChanges()
    {
        TextLimitDisplay view(kLong, 3, { testFont(), {} }, QColor(Qt::blue),
            QStringLiteral("Expand"), QStringLiteral("Fold"));
        view.setFixedWidth(220);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.isOverflow());
        const QString narrow = view.shrinkText();
        view.setFixedWidth(520);
        // Until the new measurement arrives the old fold is still returned and this stays false,
        // so it also serves as the wait. The margin of 20 characters asks for a clear gain from
        // the wider line.
        QTRY_VERIFY(view.shrinkText().size() > narrow.size() + 20);
        QCOMPARE(TextLimitDisplay::lineCount(
                     view.shrinkText() + " Expand", testFont(), view.contentsRect().width()),
            3);
        // Wide enough for the whole text: no label at all.
        view.setFixedWidth(4000);
        QTRY_VERIFY(!view.isOverflow());
        QCOMPARE(view.shrinkText(), kLong);
        QVERIFY(!view.text().contains("Expand"));
    }

    // Zero and negative limits both mean no limit. They are paired with the long text, which does
    // overflow three lines at this width, so only the limit can keep it whole.
    void shortOrUnlimitedTextsStayWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::newRow("short") << QStringLiteral("A short note.") << 2;
        QTest::newRow("no limit") << kLong << 0;
        QTest::newRow("negative limit") << kLong << -1;
        QTest::newRow("empty") << QString() << 3;
    }
    void shortOrUnlimitedTextsStayWhole()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        TextLimitDisplay view(text, limit, { testFont(), {} }, QColor(Qt::blue),
            QStringLiteral("Expand"), QStringLiteral("Fold"));
        view.setFixedWidth(220);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Polling for "no overflow" could succeed at once, before any measurement had run. A fixed
        // wait lets pending events finish first, so a late fold would be seen.
        QTest::qWait(20);
        QVERIFY(!view.isOverflow());
        QVERIFY(!view.text().contains("Expand"));
        // The view's text is rich text, so the expected beginning is escaped before the
        // comparison.
        QVERIFY(view.text().contains(text.left(20).toHtmlEscaped()));
    }

    void aNewTextIsMeasuredAgainAndKeepsTheExpandedFlag()
    {
        TextLimitDisplay view(QStringLiteral("short"), 2, { testFont(), {} }, QColor(Qt::blue),
            QStringLiteral("Expand"), QStringLiteral("Fold"));
        view.setFixedWidth(220);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::qWait(20);
        QVERIFY(!view.isOverflow());
        view.setFullText(kLong);
        QTRY_VERIFY(view.isOverflow());
        view.toggle();
        // Replaced while expanded: the flag must survive, and the added last sentence, which a
        // fold would cut off, must be visible.
        view.setFullText(kLong + QStringLiteral(" And then the night."));
        QVERIFY(view.isExpanded());
        QTRY_VERIFY(view.text().contains("And then the night."));
    }

    void surrogatePairsAreNeverSplit()
    {
        // Each emoji is two UTF-16 units; the fold must end on a whole one.
        QString text;
        for (int i = 0; i < 200; ++i)
            text += QString::fromUtf8("\xF0\x9F\x98\x80");
        // The static function takes the text, limit, label, font and width directly, so no window
        // or waiting is needed.
        const QString shrink
            = TextLimitDisplay::calcShrinkText(text, 2, QStringLiteral(" Expand"), testFont(), 200);
        QVERIFY(shrink.endsWith("..."));
        const QString prefix = shrink.chopped(3);
        QVERIFY(!prefix.isEmpty());
        // A high surrogate at the end would mean that the cut fell between the two halves of an
        // emoji.
        QVERIFY(!prefix.back().isHighSurrogate());
        // The text is made of pairs only, so any whole number of them has an even length: 11 emoji
        // are 22 units, while 23 would include half of one.
        QCOMPARE(prefix.size() % 2, 0);
    }

    void labelsInBothLanguages()
    {
        for (const char *locale : { "en_US", "zh_CN" }) {
            // Must come before the view is built, because lg() translates the labels as they are
            // passed to the constructor.
            AppNotifier::instance().setLocaleValue(QString::fromLatin1(locale));
            TextLimitDisplay view(kLong, 3, { testFont(), {} }, QColor(0xFF2C6BED),
                lg(QStringLiteral("Expand")), lg(QStringLiteral("Fold")));
            view.setFixedWidth(300);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            QTRY_VERIFY(view.isOverflow());
            QVERIFY(view.text().contains(lg(QStringLiteral("Expand"))));
            view.adjustSize();
            TestUtil::grab(&view, QStringLiteral("text_limit_folded_%1").arg(locale));
            view.toggle();
            QVERIFY(view.text().contains(lg(QStringLiteral("Fold"))));
            view.adjustSize();
            TestUtil::grab(&view, QStringLiteral("text_limit_unfolded_%1").arg(locale));
        }
        // The notifier is a single instance shared by the whole process, so the locale is put back
        // for whatever runs next.
        AppNotifier::instance().setLocaleValue(QStringLiteral("en_US"));
    }
};

QTEST_MAIN(TestGuiTextLimitDisplay)
#include "tst_gui_text_limit_display.moc"
