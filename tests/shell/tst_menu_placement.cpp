// Where a menu bubble goes, where its arrow points, the rules between rows of a horizontal menu
// and how its entries wrap.
#include "foundation/units.h"
#include "shell/components/context_menu.h"
#include "shell/components/quil_menu_position_info.h"
#include "shell/components/quil_menu_widget.h"

#include <QtTest>

Q_DECLARE_METATYPE(QuilMenuPosition)

class TstMenuPlacement : public QObject {
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void repeatedRunsAgree();
    void arrowTipStandsAtMargin();
    void rowRules_data();
    void rowRules();
    void contextMenuDefaults();
    void horizontalFlow();
};

namespace {
const QSizeF kScreen(800, 600);
const QSizeF kMenu(200, 100);
const QMarginsF kMargin(4, 6, 8, 12); // left, top, right, bottom: all different on purpose
} // namespace

void TstMenuPlacement::placement_data()
{
    QTest::addColumn<QuilMenuPosition>("position");
    QTest::addColumn<QPointF>("anchor");
    QTest::addColumn<QSizeF>("anchorSize");
    QTest::addColumn<QSizeF>("menu");
    QTest::addColumn<QuilMenuPosition>("finalPosition");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QPointF>("shift");
    using P = QuilMenuPosition;
    // Centred above: x = 400 + 20 - 100, y = 300 - 100 - 6 - 10.
    QTest::newRow("top centred") << P::top << QPointF(400, 300) << QSizeF(40, 20) << kMenu << P::top
                                 << QPointF(320, 184) << QPointF(0, 0);
    QTest::newRow("bottom centred") << P::bottom << QPointF(400, 300) << QSizeF(40, 20) << kMenu
                                    << P::bottom << QPointF(320, 342) << QPointF(0, 0);
    // Near the left edge the bubble rests on the inset (10) and the arrow shifts back to the
    // anchor.
    QTest::newRow("top near left edge") << P::top << QPointF(5, 300) << QSizeF(20, 20) << kMenu
                                        << P::top << QPointF(10, 184) << QPointF(-95, 0);
    QTest::newRow("bottom near right edge")
        << P::bottom << QPointF(780, 300) << QSizeF(20, 20) << kMenu << P::bottom
        << QPointF(590, 342) << QPointF(100, 0);
    // Wider than the room between the insets: starts at the left inset.
    QTest::newRow("wider than the window")
        << P::top << QPointF(390, 300) << QSizeF(20, 20) << QSizeF(900, 50) << P::top
        << QPointF(10, 234) << QPointF(-60, 0);
    QTest::newRow("top flips below") << P::top << QPointF(400, 50) << QSizeF(40, 20) << kMenu
                                     << P::bottom << QPointF(320, 92) << QPointF(0, 0);
    QTest::newRow("bottom flips above") << P::bottom << QPointF(400, 520) << QSizeF(40, 20) << kMenu
                                        << P::top << QPointF(320, 404) << QPointF(0, 0);
    // Fits on neither side: stays on the flipped side, off the window.
    QTest::newRow("fits nowhere") << P::top << QPointF(400, 250) << QSizeF(40, 20)
                                  << QSizeF(200, 500) << P::bottom << QPointF(320, 292)
                                  << QPointF(0, 0);
    // A point anchor gets a bubble right above it.
    QTest::newRow("zero anchor") << P::top << QPointF(400, 300) << QSizeF(0, 0) << kMenu << P::top
                                 << QPointF(300, 184) << QPointF(0, 0);
    QTest::newRow("right") << P::right << QPointF(100, 300) << QSizeF(40, 20) << kMenu << P::right
                           << QPointF(148, 260) << QPointF(0, 0);
    QTest::newRow("left") << P::left << QPointF(500, 300) << QSizeF(40, 20) << kMenu << P::left
                          << QPointF(296, 260) << QPointF(0, 0);
    // A right menu without room opens on the left with a gap of left + right margins.
    QTest::newRow("right flips left") << P::right << QPointF(700, 300) << QSizeF(40, 20) << kMenu
                                      << P::left << QPointF(488, 260) << QPointF(0, 0);
    // A left menu without room opens on the right with the right margin.
    QTest::newRow("left flips right") << P::left << QPointF(100, 300) << QSizeF(40, 20) << kMenu
                                      << P::right << QPointF(148, 260) << QPointF(0, 0);
    QTest::newRow("side runs below the inset")
        << P::right << QPointF(100, 560) << QSizeF(40, 20) << kMenu << P::right << QPointF(148, 490)
        << QPointF(0, 30);
    QTest::newRow("side runs above the inset")
        << P::left << QPointF(500, 5) << QSizeF(40, 20) << kMenu << P::left << QPointF(296, 10)
        << QPointF(0, -45);
    QTest::newRow("side taller than the room")
        << P::right << QPointF(100, 300) << QSizeF(40, 20) << QSizeF(200, 700) << P::right
        << QPointF(148, 10) << QPointF(0, -50);
}

void TstMenuPlacement::placement()
{
    QFETCH(QuilMenuPosition, position);
    QFETCH(QPointF, anchor);
    QFETCH(QSizeF, anchorSize);
    QFETCH(QSizeF, menu);
    QFETCH(QuilMenuPosition, finalPosition);
    QFETCH(QPointF, offset);
    QFETCH(QPointF, shift);
    const auto info
        = QuilMenuPositionInfo::compute(position, anchor, anchorSize, kScreen, menu, kMargin);
    QCOMPARE(info.finalPosition, finalPosition);
    QCOMPARE(info.menuOffset, offset);
    QCOMPARE(info.arrowShift, shift);
    // The arrow always points at the anchor's centre.
    if (finalPosition == QuilMenuPosition::top || finalPosition == QuilMenuPosition::bottom)
        QCOMPARE(info.menuOffset.x() + menu.width() / 2 + info.arrowShift.x(),
            anchor.x() + anchorSize.width() / 2);
    else
        QCOMPARE(info.menuOffset.y() + menu.height() / 2 + info.arrowShift.y(),
            anchor.y() + anchorSize.height() / 2);
}

void TstMenuPlacement::repeatedRunsAgree()
{
    // A bubble that fits on neither side: every run starts from the menu's own side again, so a
    // relayout or repaint never moves the arrow to the other side.
    QuilMenu m;
    m.children = { QuilMenuItem::make(QStringLiteral("A")) };
    m.anchorOffset = QPointF(100, 60);
    m.anchorSize = QSizeF(40, 20);
    m.position = QuilMenuPosition::top;
    QWidget root;
    root.resize(300, 150);
    auto *w = new QuilMenuWidget(m, &root);
    w->resize(300, 150);
    w->relayout();
    const auto first = w->placement();
    QCOMPARE(first.finalPosition, QuilMenuPosition::bottom);
    QVERIFY(w->bodyRect().bottom() > 140); // runs off the window
    const QPainterPath outline = w->outline();
    for (int i = 0; i < 3; ++i) {
        w->relayout();
        QCOMPARE(w->placement().finalPosition, first.finalPosition);
        QCOMPARE(w->placement().menuOffset, first.menuOffset);
        QCOMPARE(w->outline(), outline);
    }
    QCOMPARE(quilMenuRect(), w->bodyRect());
}

void TstMenuPlacement::arrowTipStandsAtMargin()
{
    // Arrow tip of a top bubble: `margin.top` above the anchor's top edge.
    const auto info = QuilMenuPositionInfo::compute(
        QuilMenuPosition::top, { 400, 300 }, { 0, 0 }, kScreen, kMenu, kMargin);
    const QPainterPath path = QuilMenuWidget::outlineFor(kMenu, info.finalPosition, info.arrowShift)
                                  .translated(info.menuOffset);
    QCOMPARE(path.boundingRect().bottom(), 300 - kMargin.top());
    QVERIFY(path.contains(QPointF(400, 300 - kMargin.top() - 1)));
    QVERIFY(!path.contains(QPointF(390, 300 - kMargin.top() - 1)));
}

void TstMenuPlacement::rowRules_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<QList<int>>("rulesAfter"); // indexes in the output list
    QTest::newRow("none") << 0 << QList<int> {};
    QTest::newRow("five") << 5 << QList<int> {};
    QTest::newRow("six") << 6 << QList<int> { 5 };
    QTest::newRow("ten") << 10 << QList<int> { 5 };
    QTest::newRow("eleven") << 11 << QList<int> { 5, 11 };
}

void TstMenuPlacement::rowRules()
{
    QFETCH(int, entries);
    QFETCH(QList<int>, rulesAfter);
    QuilMenuEntries in;
    for (int i = 0; i < entries; ++i)
        in.append(QuilMenuItem::make(QString::number(i)));
    const QuilMenuEntries out = ContextMenu::withRowRules(in);
    QCOMPARE(out.size(), entries + rulesAfter.size());
    QList<int> found;
    for (int i = 0; i < out.size(); ++i) {
        if (auto *sep = dynamic_cast<QuilMenuSeparator *>(out[i].get())) {
            found.append(i);
            QCOMPARE(sep->color, QColor::fromRgba(0xFFF5F5F5));
            QCOMPARE(sep->width, r(625));
            QCOMPARE(sep->height, 1.0);
        }
    }
    QCOMPARE(found, rulesAfter);
}

void TstMenuPlacement::contextMenuDefaults()
{
    ContextMenu cm;
    cm.entries = { QuilMenuItem::make(QStringLiteral("Copy")) };
    cm.anchorOffset = QPointF(50, 60);
    const QuilMenu m = cm.menu();
    QCOMPARE(m.anchorSize, QSizeF(0, r(36)));
    QCOMPARE(m.margin, QMarginsF(r(20), r(20), r(20), r(20)));
    QCOMPARE(m.fontSize, r(26));
    QCOMPARE(m.iconSize, r(42));
    QCOMPARE(m.itemWidth, r(125));
    QCOMPARE(m.maxWidth, r(625));
    QCOMPARE(m.menuType, QuilMenuType::horizontal);
    QCOMPARE(m.shownPosition(), QuilMenuPosition::top);
    cm.menuType = QuilMenuType::vertical;
    cm.entries = QuilMenuEntries(6, QuilMenuItem::make(QStringLiteral("x")));
    QCOMPARE(cm.menu().children.size(), 6); // no rules in a vertical menu
}

void TstMenuPlacement::horizontalFlow()
{
    // Five entries of 62.5 fill a 312.5 row exactly; the rule then takes a row of its own.
    QList<QSizeF> sizes(5, QSizeF(62.5, 40));
    sizes.append(QSizeF(312.5, 11));
    sizes.append(QSizeF(62.5, 40));
    QSizeF total;
    const QList<QRectF> rects = QuilMenuWidget::horizontalFlow(sizes, 312.5, &total);
    QCOMPARE(rects[4].left(), 250.0);
    QCOMPARE(rects[4].top(), 0.0);
    QCOMPARE(rects[5].topLeft(), QPointF(0, 40));
    QCOMPARE(rects[6].topLeft(), QPointF(0, 51));
    QCOMPARE(total, QSizeF(312.5, 91));
    // Entries of different heights are centred across their row.
    const QList<QRectF> mixed
        = QuilMenuWidget::horizontalFlow({ QSizeF(50, 40), QSizeF(21, 20) }, 500, &total);
    QCOMPARE(mixed[1].top(), 10.0);
    QCOMPARE(total, QSizeF(71, 40));
}

QTEST_MAIN(TstMenuPlacement)
#include "tst_menu_placement.moc"
