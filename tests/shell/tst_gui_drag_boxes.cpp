// The draggable floating box inside its parent, and the divider that reports vertical drags.
#include "shell/components/drag_able_divider.h"
#include "shell/components/drag_move_box.h"
#include "support/test_util.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

namespace {
// Drives two draggable widgets with synthetic mouse input and compares the offsets they report
// with hand-worked numbers. A mouse drag is a QTest press, then moveHeld() with global points,
// then a QTest release. moveHeld() sends a move that carries the left button as held, and sends it
// synchronously, so the result can be compared on the next line. The box cases set the offset
// asked for against the offset shown; the divider case feeds its deltas into a neighbour's height.
void moveHeld(QWidget *w, QPointF globalPos)
{
    QMouseEvent e(QEvent::MouseMove, w->mapFromGlobal(globalPos), globalPos, Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
} // namespace

class TstGuiDragBoxes : public QObject {
    Q_OBJECT
private slots:
    void boxStaysInsideParent();
    void dragBeforeLayoutCounts();
    void divider();
};

void TstGuiDragBoxes::boxStaysInsideParent()
{
    QWidget call;
    call.setStyleSheet("background:#1f2329;");
    call.resize(400, 300);
    auto *video = new QLabel(QStringLiteral("Me"));
    video->setAlignment(Qt::AlignCenter);
    video->setStyleSheet("background:#3a8df5; color:white; border-radius:8px;");
    auto *box = new DragMoveBox(video, &call);
    box->setGeometry(250, 20, 100, 140); // 50 px from the right edge
    call.show();
    QVERIFY(QTest::qWaitForWindowExposed(&call));

    // Against the right edge and 50 px on: the box rests at the edge.
    box->dragBy({ 100, 0 });
    // The box starts at x 250 and is 100 wide, so 400 - 250 - 100 leaves 50 px to show. The
    // accumulated offset keeps all 100, and the next two drags take it to 70 and then 40.
    QCOMPARE(box->shownOffset(), QPointF(50, 0));
    QCOMPARE(box->geometry().right() + 1, 400);
    // Back by 30: still at the edge, since the drag went 50 past it.
    box->dragBy({ -30, 0 });
    QCOMPARE(box->shownOffset(), QPointF(50, 0));
    // Back by a further 30: 10 px away from the edge.
    box->dragBy({ -30, 0 });
    QCOMPARE(box->shownOffset(), QPointF(40, 0));
    QCOMPARE(400 - (box->geometry().right() + 1), 10);
    QCOMPARE(box->accumulatedOffset(), QPointF(40, 0));

    // With the mouse, through the child.
    const QPointF start = video->mapToGlobal(QPointF(10, 10));
    QTest::mousePress(video, Qt::LeftButton, {}, QPoint(10, 10));
    moveHeld(video, start + QPointF(-60, 90));
    // Mapped afresh because the box has moved under the pointer; the old local point would release
    // elsewhere on screen.
    QTest::mouseRelease(
        video, Qt::LeftButton, {}, video->mapFromGlobal((start + QPointF(-60, 90)).toPoint()));
    // (40, 0) from the steps above plus (-60, 90). The box now spans y 110 to 250 in a parent 300
    // high, so nothing is clamped.
    QCOMPARE(box->shownOffset(), QPointF(-20, 90));
    QCOMPARE(box->layoutPosition(), QPoint(250, 20));
    TestUtil::grab(&call, "drag_move_box");
}

void TstGuiDragBoxes::dragBeforeLayoutCounts()
{
    QWidget call;
    call.resize(400, 300);
    auto *box = new DragMoveBox(new QLabel("v"), &call);
    box->setGeometry(100, 100, 80, 80);
    box->dragBy({ 30, 30 }); // nothing shown yet: the shift waits
    QCOMPARE(box->shownOffset(), QPointF(0, 0));
    QCOMPARE(box->accumulatedOffset(), QPointF(30, 30));
    call.show();
    QVERIFY(QTest::qWaitForWindowExposed(&call));
    box->dragBy({ 10, 0 });
    // The waiting (30, 30) plus (10, 0): the early shift shows with the first drag after layout.
    QCOMPARE(box->shownOffset(), QPointF(40, 30));
}

void TstGuiDragBoxes::divider()
{
    QWidget page;
    auto *col = new QVBoxLayout(&page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *list = new QLabel(QStringLiteral("messages"));
    auto *composer = new QLabel(QStringLiteral("composer"));
    composer->setFixedHeight(120);
    QList<qreal> drags;
    auto *divider = new DragAbleDivider(
        true, true,
        [&](qreal dy) {
            drags << dy;
            // Upward drags are negative, so subtracting dy makes the composer grow.
            composer->setFixedHeight(qBound(80, composer->height() - int(dy), 240));
        },
        QColor(0xFFE0E0E0), 1);
    col->addWidget(list, 1);
    col->addWidget(divider);
    col->addWidget(composer);
    page.resize(320, 360);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(divider->height(), DragAbleDivider::kHeight);
    QCOMPARE(divider->cursor().shape(), Qt::SizeVerCursor);
    const QPointF start = divider->mapToGlobal(QPointF(50, 4));
    QTest::mousePress(divider, Qt::LeftButton, {}, QPoint(50, 4));
    // These points count from the press, but the divider reports the change since the last move:
    // -30, 0, then -10 - (-30) = 20.
    moveHeld(divider, start + QPointF(0, -30));
    moveHeld(divider, start + QPointF(0, -30));
    moveHeld(divider, start + QPointF(0, -10));
    QTest::mouseRelease(divider, Qt::LeftButton);
    QCOMPARE(drags, (QList<qreal> { -30, 0, 20 }));
    QCOMPARE(composer->height(), 130); // 120 + 30 - 20
    TestUtil::grab(&page, "drag_divider");
}

QTEST_MAIN(TstGuiDragBoxes)
#include "tst_gui_drag_boxes.moc"
