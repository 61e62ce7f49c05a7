// Load-more and refresh on a real list, and swipe rows with their page controller.
#include "shell/components/hover_bg.h"
#include "shell/components/list_cell.h"
#include "shell/components/pull_refresh.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_font.h"
#include "shell/components/slidable_box.h"
#include "shell/components/slidable_box_controller.h"
#include "shell/components/slide_controller.h"
#include "support/test_util.h"

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {
// Sends the wheel event straight to the viewport, so its handlers have run when this returns; work
// they put off has not, hence the waits in the callers. A positive dy turns towards the top and a
// negative one towards the end, 120 being one notch of a common mouse.
void wheel(QWidget *viewport, int dy)
{
    const QPointF at(20, 20);
    QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &e);
}

// Press, six moves and a release, all sent to the same widget. Each move names no button of its
// own but reports the left one as held, the form a move takes during a drag.
void drag(QWidget *w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    const int steps = 6;
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps rounding out of the sum, so the last step lands on the
        // end point: from x 300 to 150 the moves are at 275, 250, 225, 200, 175 and 150.
        const QPoint p = from + (to - from) * i / steps;
        QMouseEvent move(
            QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

// With a null counter no onTap is set at all. Otherwise the row keeps the bare pointer, so the
// counter must outlive the row.
QWidget *memberRow(const QString &name, int *taps = nullptr)
{
    ListCell::Options o;
    o.icon = new QuilAvatar({ { "name", name } }, 36);
    o.goNext = false;
    if (taps)
        o.onTap = [taps] { ++*taps; };
    return new ListCell(name, o);
}

// The extent ratio of 0.4 is the value a fully opened row is compared with below. Both actions
// keep the log pointer, so the list has to outlive every row built from this pane.
ActionPane memberActions(QStringList *log)
{
    ActionPane pane;
    pane.extentRatio = 0.4;
    pane.children = { SlidableAction { QStringLiteral("Admin"), QColor(0xFF3A8DF5), Qt::white,
                          [log] { log->append("admin"); }, 1 },
        SlidableAction { QStringLiteral("Remove"), QColor(0xFFE53935), Qt::white,
            [log] { log->append("remove"); }, 1 } };
    return pane;
}
} // namespace

class TstGuiPullRefresh : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // These are static settings, shared by every test in this program. An animation time of 0
        // lets a test compare a ratio right after a swipe or a close; controllerCloses() raises it
        // for one step and puts it back.
        QuilFont::installAppFont();
        PullRefresh::scrollEndIdleMs = 30;
        SlideController::animationMs = 0;
        HoverBg::releaseClearDelayMs = 10;
    }
    void loadMoreOncePerScroll();
    void shortListLoadsOnWheel();
    void neverRefreshesOnClampedList();
    void swipeRows();
    void controllerCloses();
};

void TstGuiPullRefresh::loadMoreOncePerScroll()
{
    auto *list = new QListWidget;
    for (int i = 0; i < 200; ++i)
        list->addItem(QStringLiteral("Message %1").arg(i));
    int loads = 0;
    PullRefresh::Options o;
    o.onLoad = [&] { ++loads; };
    PullRefresh pr(list, o);
    pr.resize(300, 300);
    pr.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pr));
    QScrollBar *bar = list->verticalScrollBar();
    QVERIFY(bar->maximum() > 100);
    // One drag of the slider into the zone and about in it: one load.
    emit bar->sliderPressed();
    bar->setSliderDown(true);
    // The slider goes 20, 10, 30 and 0 pixels from the end, so it turns back once while held. The
    // count is compared without waiting, so the load has to come from within these value changes.
    bar->setValue(bar->maximum() - 20);
    bar->setValue(bar->maximum() - 10);
    bar->setValue(bar->maximum() - 30);
    bar->setValue(bar->maximum());
    QCOMPARE(loads, 1);
    bar->setSliderDown(false);
    emit bar->sliderReleased();
    // A wheel step towards the end inside the zone is a new scroll: another load.
    bar->setValue(bar->maximum() - 40);
    QTest::qWait(PullRefresh::scrollEndIdleMs * 3);
    // Read only after the idle time has passed, so a load caused by moving the bar to its new
    // place is not taken for one caused by the wheel.
    const int before = loads;
    wheel(list->viewport(), -120);
    QTRY_COMPARE(loads, before + 1);
    // Lets the first wheel scroll end. Without the pause the second notch could count as part of
    // the same scroll, and no further load would be due.
    QTest::qWait(PullRefresh::scrollEndIdleMs * 3);
    wheel(list->viewport(), -120);
    QTRY_COMPARE(loads, before + 2);
}

void TstGuiPullRefresh::shortListLoadsOnWheel()
{
    auto *list = new QListWidget;
    list->addItem(QStringLiteral("Only message"));
    int loads = 0;
    PullRefresh::Options o;
    o.onLoad = [&] { ++loads; };
    PullRefresh pr(list, o);
    pr.resize(300, 300);
    pr.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pr));
    // With a range of 0 the bar's value can never change, so the wheel event itself has to start
    // the load.
    QCOMPARE(list->verticalScrollBar()->maximum(), 0);
    wheel(list->viewport(), -120);
    QTRY_COMPARE(loads, 1);
    wheel(list->viewport(), 120); // towards the top: nothing
    // A count that must stay the same cannot be polled for; the short wait gives a late load time
    // to show up.
    QTest::qWait(20);
    QCOMPARE(loads, 1);
}

// The list starts at its top, so five notches upwards leave the bar where it is. Such a turn must
// not be taken for a pull.
void TstGuiPullRefresh::neverRefreshesOnClampedList()
{
    auto *list = new QListWidget;
    for (int i = 0; i < 50; ++i)
        list->addItem(QString::number(i));
    int refreshes = 0;
    PullRefresh::Options o;
    o.onRefresh = [&] { ++refreshes; };
    PullRefresh pr(list, o);
    pr.resize(300, 200);
    pr.show();
    for (int i = 0; i < 5; ++i)
        wheel(list->viewport(), 120);
    QTest::qWait(20);
    QCOMPARE(refreshes, 0);
}

void TstGuiPullRefresh::swipeRows()
{
    // The controller, log and counter are declared before the page, so they are destroyed after
    // the rows that hold pointers to them.
    SlidableBoxController controller;
    QStringList log;
    int taps = 0;
    QWidget page;
    auto *col = new QVBoxLayout(&page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *a = new SlidableBox(&controller, QStringLiteral("group_members"), memberActions(&log),
        memberRow(QStringLiteral("Ann 安娜"), &taps));
    auto *b = new SlidableBox(&controller, QStringLiteral("group_members"), memberActions(&log),
        memberRow(QStringLiteral("Bo 波")));
    col->addWidget(a);
    col->addWidget(b);
    col->addStretch();
    page.resize(360, 200);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(controller.bound().size(), 2);

    // Swipe right to left: the actions open.
    QWidget *rowA = a->child()->findChild<HoverBg *>();
    // With no margins the row has the page's 360 pixels, and 150 of them are about 0.42 of the
    // width, just past the pane's 0.4, where the row must stop. The release also falls on the row,
    // yet may not count as a tap.
    drag(rowA, QPoint(300, 20), QPoint(150, 20));
    QCOMPARE(a->slideController()->ratio(), 0.4);
    QCOMPARE(taps, 0);
    QVERIFY(a->actionViews().at(1)->isVisible());
    TestUtil::grab(&page, "swipe_row_open");
    TestUtil::grabHiDpi(&page, "swipe_row_open");

    // Opening another row of the group closes the first.
    QWidget *rowB = b->child()->findChild<HoverBg *>();
    drag(rowB, QPoint(300, 20), QPoint(150, 20));
    QCOMPARE(b->slideController()->ratio(), 0.4);
    QCOMPARE(a->slideController()->ratio(), 0.0);

    // A tap on an action runs it and closes the row; a tap on an open row only closes it.
    QTest::mouseClick(b->actionViews().at(1), Qt::LeftButton);
    QCOMPARE(log, QStringList { "remove" });
    QCOMPARE(b->slideController()->ratio(), 0.0);
    drag(rowA, QPoint(300, 20), QPoint(150, 20));
    QTest::mouseClick(rowA, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(a->slideController()->ratio(), 0.0);
    QCOMPARE(taps, 0);
    // A short swipe springs back.
    drag(rowA, QPoint(300, 20), QPoint(280, 20));
    QCOMPARE(a->slideController()->ratio(), 0.0);
    // On a closed row the same click does count, which shows that the zeros before came from the
    // open row and not from a missing handler.
    QTest::mouseClick(rowA, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(taps, 1);
}

void TstGuiPullRefresh::controllerCloses()
{
    SlidableBoxController controller;
    QStringList log;
    auto *area = new QScrollArea;
    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    QList<SlidableBox *> rows;
    for (int i = 0; i < 12; ++i) {
        rows << new SlidableBox(&controller, QStringLiteral("group_members"), memberActions(&log),
            memberRow(QStringLiteral("Member %1").arg(i)));
        col->addWidget(rows.last());
    }
    area->setWidget(body);
    area->setWidgetResizable(true);
    area->resize(320, 200);
    area->show();
    QVERIFY(QTest::qWaitForWindowExposed(area));
    // No open row: nothing moves.
    controller.close();
    for (auto *r : rows)
        QCOMPARE(r->slideController()->ratio(), 0.0);
    rows[0]->slideController()->setRatio(0.4);
    // Half of the pane's extent: a row that is only partly open has to close too.
    rows[1]->slideController()->setRatio(0.2);
    controller.close();
    QCOMPARE(rows[0]->slideController()->ratio(), 0.0);
    QCOMPARE(rows[1]->slideController()->ratio(), 0.0);
    // A closing row is not restarted.
    SlideController::animationMs = 200;
    rows[2]->slideController()->setRatio(0.4);
    rows[2]->slideController()->close();
    QVERIFY(rows[2]->slideController()->isClosing());
    QTest::qWait(40);
    // Taken part of the way through a 200 ms close. A second close() that began again from 0.4
    // would lift the ratio above this value; equality is allowed because no event loop runs in
    // between.
    const qreal mid = rows[2]->slideController()->ratio();
    controller.close();
    QVERIFY(rows[2]->slideController()->ratio() <= mid);
    SlideController::animationMs = 0;
    // A scroll of the list closes an open row.
    rows[3]->slideController()->setRatio(0.4);
    area->verticalScrollBar()->setValue(30);
    QCOMPARE(rows[3]->slideController()->ratio(), 0.0);
    // A row removed while open leaves the set.
    rows[4]->slideController()->setRatio(0.4);
    QPointer<SlideController> gone = rows[4]->slideController();
    delete rows[4];
    QVERIFY(!controller.bound().contains(gone.data()));
    // Twelve rows were bound and one was deleted. A row that stayed in the set would have close()
    // reach a destroyed object.
    QCOMPARE(controller.bound().size(), 11);
    // Moving a row to another page controller.
    SlidableBoxController other;
    rows[5]->setController(&other);
    QCOMPARE(other.bound().size(), 1);
    QCOMPARE(controller.bound().size(), 10);
    // Deleted by hand while both controllers and the log still exist, since the rows inside refer
    // to them.
    delete area;
}

QTEST_MAIN(TstGuiPullRefresh)
#include "tst_gui_pull_refresh.moc"
