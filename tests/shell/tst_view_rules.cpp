// The small rules of the shared views: keyword highlight segments, badge texts, the title
// underline, the drag clamp, the pull-to-refresh triggers, the divider's directions and the
// emoji runs drawn in the colour face.
#include "shell/components/badge_value.h"
#include "shell/components/drag_able_divider.h"
#include "shell/components/drag_move_box.h"
#include "shell/components/emoji_runs.h"
#include "shell/components/emoji_runs.h"
#include "shell/components/highlight_label.h"
#include "shell/components/pull_refresh.h"
#include "shell/components/text_line_painter.h"

#include <QListWidget>
#include <QtTest>

using Segments = QList<HighlightLabel::Segment>;
Q_DECLARE_METATYPE(Segments)

namespace QTest {
// Must be declared before the first QCOMPARE on segments. Qt Test releases the returned buffer,
// hence the heap copy.
template<> char *toString(const HighlightLabel::Segment &s)
{
    return qstrdup(QStringLiteral("{%1|%2}").arg(s.text).arg(s.highlight).toUtf8().constData());
}
} // namespace QTest

class TstViewRules : public QObject {
    Q_OBJECT
private slots:
    void highlight_data();
    void highlight();
    void badgeText_data();
    void badgeText();
    void textLine();
    void dragClamp();
    void pullTriggers();
    void dividerDirections_data();
    void dividerDirections();
    void emojiRuns_data();
    void emojiRuns();
};

// Runs are given in UTF-16 units, as QString counts them, not in characters or bytes. A character
// of four UTF-8 bytes takes two units and one of three bytes takes one.
void TstViewRules::emojiRuns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("runs"); // start:length, comma-separated
    const auto u = [](const char *s) { return QString::fromUtf8(s); };
    // Unicode lists digits, #, * and © as possible emoji, but they are text by default, so on
    // their own they must not start a run.
    QTest::newRow("plain text, digits and signs") << u("a1 #* 2024 ©") << "";
    QTest::newRow("one pictograph in words") << u("hi \xF0\x9F\x98\x80 you") << "3:2";
    QTest::newRow("two in a row are one run") << u("\xF0\x9F\x98\x80\xF0\x9F\x91\x8D") << "0:4";
    QTest::newRow("text heart stays text") << u("I \xE2\x9D\xA4 it") << "";
    // The selector belongs to the run: one unit for the heart and one for the selector, starting
    // after "I ".
    QTest::newRow("heart with the emoji selector") << u("I \xE2\x9D\xA4\xEF\xB8\x8F it") << "2:2";
    // The plain digit is drawn in the colour face here because of the marks after it, and the run
    // has to start at the digit.
    QTest::newRow("keycap") << u("1\xEF\xB8\x8F\xE2\x83\xA3!") << "0:3";
    QTest::newRow("skin tone") << u("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok") << "0:4";
    // Three pictographs of two units and two joiners of one make 3 * 2 + 2 = 8. Splitting the run
    // at a joiner would draw three separate people. The full stop stays outside.
    QTest::newRow("joined family")
        << u("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7.") << "0:8";
    QTest::newRow("flag") << u("\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3 cn") << "0:4";
    QTest::newRow("Chinese text around") << u("好\xF0\x9F\x98\x80的") << "1:2";
}

void TstViewRules::emojiRuns()
{
    QFETCH(QString, text);
    QFETCH(QString, runs);
    QStringList got;
    for (const auto &[start, length] : EmojiRuns::of(text))
        got << QStringLiteral("%1:%2").arg(start).arg(length);
    QCOMPARE(got.join(','), runs);
}

// Joining the segments of a row gives back the title unchanged. The keyword is matched literally
// and by exact case, and no empty segments are produced at the ends or between matches.
void TstViewRules::highlight_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<Segments>("segments");
    using S = HighlightLabel::Segment;
    // An empty keyword would match at every position, so it has to leave the title as one plain
    // segment.
    QTest::newRow("no keyword") << "Alice"
                                << "" << Segments { S { "Alice", false } };
    QTest::newRow("twice") << "abcab"
                           << "ab"
                           << Segments { S { "ab", true }, S { "c", false }, S { "ab", true } };
    QTest::newRow("other case highlights nothing") << "Alice"
                                                   << "alice" << Segments { S { "Alice", false } };
    QTest::newRow("parenthesis is literal")
        << "a(b)c"
        << "(" << Segments { S { "a", false }, S { "(", true }, S { "b)c", false } };
    QTest::newRow("full stop is literal")
        << "a.b"
        << "." << Segments { S { "a", false }, S { ".", true }, S { "b", false } };
    // Read as a pattern, this keyword would match the whole title; only the two literal characters
    // may be highlighted.
    QTest::newRow("regex-looking keyword")
        << "x.*y"
        << ".*" << Segments { S { "x", false }, S { ".*", true }, S { "y", false } };
    QTest::newRow("chinese") << QStringLiteral("测试群测试") << QStringLiteral("测试")
                             << Segments { S { QStringLiteral("测试"), true },
                                    S { QStringLiteral("群"), false },
                                    S { QStringLiteral("测试"), true } };
    QTest::newRow("whole title") << "abc"
                                 << "abc" << Segments { S { "abc", true } };
    QTest::newRow("markup is plain")
        << "<b>x</b>"
        << "x" << Segments { S { "<b>", false }, S { "x", true }, S { "</b>", false } };
    // Gives no segments at all, not one empty segment.
    QTest::newRow("empty title") << ""
                                 << "a" << Segments {};
}

void TstViewRules::highlight()
{
    QFETCH(QString, title);
    QFETCH(QString, keyword);
    QFETCH(Segments, segments);
    QCOMPARE(HighlightLabel::segments(title, keyword), segments);
}

void TstViewRules::badgeText_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "1";
    QTest::newRow("99") << 99 << "99";
    // 99 is the last count shown in full; from here the text stays the same however large the
    // count grows.
    QTest::newRow("100") << 100 << "99+";
    QTest::newRow("12345") << 12345 << "99+";
}

void TstViewRules::badgeText()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QCOMPARE(BadgeValue::text(count), text);
}

void TstViewRules::textLine()
{
    const TextLinePainter p { 2, Qt::black, QPointF(0, 1) };
    // y = height - line width + offset = 40 - 2 + 1 = 39, and the line spans the full width.
    QCOMPARE(p.line(QSizeF(100, 40)), QLineF(0, 39, 100, 39));
    const TextLinePainter shifted { 1, Qt::black, QPointF(5, -2) };
    // The horizontal offset moves both ends, so the line keeps its length of 100 and ends at 105.
    // y = 40 - 1 - 2 = 37.
    QCOMPARE(shifted.line(QSizeF(100, 40)), QLineF(5, 37, 105, 37));
}

// The clamped value is an offset from the laid-out place, not a position in the parent, so its
// lower limit is negative.
void TstViewRules::dragClamp()
{
    // A 100 x 50 box laid out at (20, 30) in a 400 x 300 parent.
    const QSizeF parent(400, 300), box(100, 50);
    const QPointF place(20, 30);
    QCOMPARE(DragMoveBox::clamp({ 10, 10 }, parent, box, place), QPointF(10, 10));
    QCOMPARE(DragMoveBox::clamp({ -50, -50 }, parent, box, place), QPointF(-20, -30));
    // The furthest offset still inside is 400 - 100 - 20 = 280 across and 300 - 50 - 30 = 220
    // down.
    QCOMPARE(DragMoveBox::clamp({ 500, 500 }, parent, box, place), QPointF(280, 220));
}

void TstViewRules::pullTriggers()
{
    auto *list = new QListWidget;
    // Declared before the PullRefresh, whose callbacks hold references to them, so they outlive
    // it.
    int loads = 0, refreshes = 0;
    PullRefresh::Options o;
    o.onLoad = [&] { ++loads; };
    o.onRefresh = [&] { ++refreshes; };
    o.loadThreshold = 50;
    o.refreshThreshold = 50;
    o.overThreshold = 100;
    PullRefresh pr(list, o);

    // A list shorter than its viewport loads on any step towards the end.
    pr.scrollStart();
    // The arguments are position, maximum position and step; a positive step moves towards the
    // end. Calling the handlers directly keeps the test free of real mouse input and timing.
    pr.scrollUpdate(0, 0, 1);
    QCOMPARE(loads, 1);
    // Back and forth inside the load zone within one scroll: still once.
    pr.scrollUpdate(0, 0, -1);
    pr.scrollUpdate(0, 0, 1);
    QCOMPARE(loads, 1);
    pr.scrollEnd();
    // A second scroll loads again; away from the zone it does not.
    pr.scrollStart();
    pr.scrollUpdate(100, 1000, 10);
    QCOMPARE(loads, 1);
    // The load zone starts 50 before the end: 951 is just past 1000 - 50 = 950.
    pr.scrollUpdate(951, 1000, 10);
    QCOMPARE(loads, 2);
    // 1101 is 101 past the end, just over the limit of 100. Letting go of the pointer clears the
    // state, even before the scroll ends.
    pr.scrollUpdate(1101, 1000, 10);
    QVERIFY(pr.isOverScrolled());
    pr.pointerReleased();
    QVERIFY(!pr.isOverScrolled());
    pr.scrollEnd();
    // Pulled past the top by more than the threshold, towards the top.
    pr.scrollStart();
    pr.scrollUpdate(-50, 1000, -5);
    // Exactly at the threshold nothing happens; the pull has to exceed 50.
    QCOMPARE(refreshes, 0);
    pr.scrollUpdate(-51, 1000, -1);
    pr.scrollUpdate(-80, 1000, -1);
    // -51 triggers the refresh, and pulling on to -80 in the same scroll does not trigger it
    // again.
    QCOMPARE(refreshes, 1);
    pr.scrollEnd();
    QVERIFY(!pr.isLoading() && !pr.isRefreshing());
}

void TstViewRules::dividerDirections_data()
{
    QTest::addColumn<bool>("allowUp");
    QTest::addColumn<bool>("allowDown");
    QTest::addColumn<QList<qreal>>("reported");
    // Negative distances go up and positive ones down. Zero is reported in every row, whichever
    // direction is barred.
    QTest::newRow("both") << true << true << QList<qreal> { -3, 0, 4 };
    QTest::newRow("down only") << false << true << QList<qreal> { 0, 4 };
    QTest::newRow("up only") << true << false << QList<qreal> { -3, 0 };
}

void TstViewRules::dividerDirections()
{
    QFETCH(bool, allowUp);
    QFETCH(bool, allowDown);
    QFETCH(QList<qreal>, reported);
    QList<qreal> got;
    DragAbleDivider d(allowUp, allowDown, [&](qreal dy) { got.append(dy); });
    for (qreal dy : { -3.0, 0.0, 4.0 })
        d.dragUpdate(dy);
    QCOMPARE(got, reported);
    // The cursor also tells the two cases apart: a divider that moves both ways has a different
    // shape from a one-way one.
    QCOMPARE(d.cursor().shape(), allowUp && allowDown ? Qt::SizeVerCursor : Qt::SplitVCursor);
}

QTEST_MAIN(TstViewRules)
#include "tst_view_rules.moc"
