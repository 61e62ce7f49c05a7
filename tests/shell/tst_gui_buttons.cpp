// The tap rules, press feedback, the hover light, the rounded button, the check row, the sheet
// button and the blinking wrapper, driven with the mouse.
#include "foundation/app_theme.h"
#include "foundation/units.h"
#include "shell/components/container_flash.h"
#include "shell/components/hover_bg.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_check_box.h"
#include "shell/components/sheet_button.h"
#include "shell/components/small_button.h"
#include "shell/components/tap_area.h"
#include "support/test_util.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>

namespace {
// Delivers the event synchronously, so its handlers have run when this returns. The global
// position is derived from the local one, which keeps the two in agreement. The widget is not used
// after delivery, so a handler may delete it.
void send(
    QWidget *w, QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void press(QWidget *w, QPointF at = { 5, 5 })
{
    send(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
// A move changes no button, so the left one appears only among the held buttons. Without it there,
// the move would be a hover and not a drag.
void moveHeld(QWidget *w, QPointF at)
{
    send(w, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
}
void release(QWidget *w, QPointF at = { 5, 5 })
{
    // The held buttons describe the state after the event, so the released button is no longer
    // among them.
    send(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

QLabel *label(const QString &t)
{
    auto *l = new QLabel(t);
    // The margins make the label at least 24 by 16 pixels whatever its text, so the default press
    // point (5, 5) lies inside it.
    l->setContentsMargins(12, 8, 12, 8);
    return l;
}

// Sends the event alone and leaves the real pointer where init() parked it.
void enter(QWidget *w)
{
    QEnterEvent e(QPointF(3, 3), QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(w, &e);
}
void leave(QWidget *w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// The three controls that share the tap handling, each with its own rule for what is a tap.
enum Kind { Area, Button, Row };
// Takes an int because the test tables store the kind in an int column. A value other than Button
// or Row gives a bare area. Without a parent the caller owns the control.
TapArea *makeControl(int kind, std::function<void()> onTap, QWidget *parent = nullptr)
{
    switch (kind) {
    case Button:
        return new QuilButtonWidget(label("Button"), std::move(onTap), parent);
    case Row:
        return new HoverBg(label("Row"), std::move(onTap), parent);
    default:
        return new TapArea(std::move(onTap), parent);
    }
}

// Counts the held moves its children let through.
class MoveSink : public QWidget {
public:
    int moves = 0;

protected:
    // The event stays accepted, so the count covers only moves that a child ignored and Qt then
    // passed up to this parent.
    void mouseMoveEvent(QMouseEvent *) override { ++moves; }
};

// Shortens the press-and-hold interval for one test.
auto shortHold(int ms)
{
    QStyleHints *hints = QGuiApplication::styleHints();
    const int was = hints->mousePressAndHoldInterval();
    hints->setMousePressAndHoldInterval(ms);
    // The interval belongs to the whole application, so the guard puts the old value back even
    // when a check fails and the test returns early. The caller must keep the guard in a named
    // variable; a discarded one would restore the interval at once.
    return qScopeGuard([hints, was] { hints->setMousePressAndHoldInterval(was); });
}
} // namespace

class TstGuiButtons : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Shared by the whole class and set before each test. A short delay keeps the tests that
        // wait for the light to clear quick.
        HoverBg::releaseClearDelayMs = 20;
        QCursor::setPos(5000, 5000); // no stray enter events from the pointer
    }
    void tapRules_data();
    void tapRules();
    void tapMayDeleteControl_data();
    void tapMayDeleteControl();
    void buttonDimsAndTaps();
    void buttonDragAwayCancels();
    void disabledButtonIsInert();
    void colouredButtonSwapsColour();
    void buttonHoverLight_data();
    void buttonHoverLight();
    void buttonDisabledWhileHeld();
    void hoverBgClickSequence();
    void hoverBgEnterLeave();
    void hoverBgDragKeepsLightTillClear();
    void hoverBgSelected();
    void hoverBgMoveThreshold_data();
    void hoverBgMoveThreshold();
    void hoverBgLongPressIsNoTap();
    void smallButtons();
    void checkBoxTakesLabelTaps();
    void sheetButton();
    void containerFlash();
    void gallery();
};

// Unscoped so that the values convert to int for the table. What tells them apart is whether the
// pointer travels a drag's distance, leaves the control, meets a second button, or stays down past
// the hold interval.
enum Gesture { Click, ReleaseJustOutside, DragInside, OtherButtonMeanwhile, Hold };

void TstGuiButtons::tapRules_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("gesture");
    QTest::addColumn<int>("taps");
    // A bare area taps on a release inside; a button or a row taps unless the press drags, and a
    // row also unless it is held long.
    const struct {
        const char *name;
        int gesture;
        // The taps expected from each kind of control for this gesture.
        int area, button, row;
    } cases[] = {
        { "click", Click, 1, 1, 1 },
        { "release just outside", ReleaseJustOutside, 0, 1, 1 },
        { "drag inside", DragInside, 1, 0, 0 },
        { "other button meanwhile", OtherButtonMeanwhile, 0, 1, 1 },
        { "hold", Hold, 1, 1, 0 },
    };
    // Five gestures by three kinds give fifteen rows, named like "row: hold".
    for (const auto &c : cases) {
        QTest::addRow("area: %s", c.name) << int(Area) << c.gesture << c.area;
        QTest::addRow("button: %s", c.name) << int(Button) << c.gesture << c.button;
        QTest::addRow("row: %s", c.name) << int(Row) << c.gesture << c.row;
    }
}

void TstGuiButtons::tapRules()
{
    QFETCH(int, kind);
    QFETCH(int, gesture);
    QFETCH(int, taps);
    // Set before the press, so that a long press is due after 40 ms and the 160 ms wait below
    // leaves ample room for it.
    const auto restoreHold = shortHold(40);
    const int drag = QApplication::startDragDistance();
    MoveSink host;
    host.resize(300, 100);
    int tapped = 0;
    TapArea *c = makeControl(
        kind, [&] { ++tapped; }, &host);
    // The width of 100 is what the outside gesture is measured against: it starts at x = 98, two
    // pixels from the edge.
    c->setGeometry(0, 0, 100, 40);
    host.show();
    // Attached before the press, so the spy sees the whole gesture.
    QSignalSpy pressed(c, &TapArea::pressedChanged);

    const QPointF at = gesture == ReleaseJustOutside ? QPointF(98, 20) : QPointF(5, 20);
    press(c, at);
    QVERIFY(c->isPressed());
    QPointF end = at;
    switch (gesture) {
    case ReleaseJustOutside:
        // With a drag distance of 10 the pointer goes from 98 to 103: out of the control, but only
        // half of a drag.
        end = at + QPointF(drag / 2, 0); // off the right edge, short of a drag
        // Guards the setup. With a drag distance below 4 the point would still be inside and the
        // gesture would test something else.
        QVERIFY(end.x() >= 100);
        moveHeld(c, end);
        break;
    case DragInside:
        // One pixel more than a drag: with a distance of 10 the pointer goes from 5 to 16, far
        // from the edge, so only the distance can cancel the tap.
        end = at + QPointF(drag + 1, 0);
        moveHeld(c, end);
        break;
    case OtherButtonMeanwhile:
        // The right button goes down and up while the left stays held. This ends the press of a
        // bare area, while a button or a row carries on and still taps at the left release.
        send(c, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
        send(c, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::LeftButton);
        break;
    case Hold:
        QTest::qWait(160); // time enough for a long press that should not be
        // Only a row gives up its press by itself when held long; the others stay pressed until
        // the release, so waiting on them would time out.
        if (kind == Row)
            QTRY_VERIFY(!c->isPressed()); // and for one that should, on a busy machine
        break;
    }
    release(c, end);
    QCOMPARE(tapped, taps);
    QVERIFY(!c->isPressed());
    // Pressed once and let go once, whatever ended it.
    QCOMPARE(pressed.size(), 2);
    QCOMPARE(pressed.at(0).at(0).toBool(), true);
    QCOMPARE(pressed.at(1).at(0).toBool(), false);
    // A bare area leaves held moves to what holds it (a swipe row, a sheet); the others keep them.
    const bool moved = gesture == ReleaseJustOutside || gesture == DragInside;
    // Each of the two moving gestures sends a single held move, so the host counts exactly one
    // under a bare area.
    QCOMPARE(host.moves, kind == Area && moved ? 1 : 0);
}

void TstGuiButtons::tapMayDeleteControl_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("area") << int(Area);
    QTest::newRow("button") << int(Button);
    QTest::newRow("row") << int(Row);
}

void TstGuiButtons::tapMayDeleteControl()
{
    // A tap that closes what holds the control deletes it: nothing may touch it afterwards.
    QFETCH(int, kind);
    // The callback captures this pointer by reference and reads it only at the tap, by which time
    // the next line has set it. It turns null when the control dies, which is what the last check
    // relies on.
    QPointer<TapArea> c;
    c = makeControl(kind, [&] { delete c.data(); });
    c->resize(100, 40);
    c->show();
    press(c);
    // The tap runs inside this call, so the control is destroyed while its own release handling is
    // still on the stack.
    release(c);
    QVERIFY(c.isNull());
}

void TstGuiButtons::buttonDimsAndTaps()
{
    int taps = 0;
    QuilButtonWidget b(label("Tap"), [&] { ++taps; });
    b.show();
    press(&b);
    QVERIFY(b.isPressed());
    QCOMPARE(b.contentOpacity(), 0.7);
    // Dimming is done by an opacity effect on the child, enabled only while it is needed.
    QVERIFY(b.child()->graphicsEffect()->isEnabled());
    release(&b);
    QCOMPARE(taps, 1);
    QVERIFY(!b.isPressed());
    // At rest the effect is switched off altogether, so the child is painted directly.
    QVERIFY(!b.child()->graphicsEffect()->isEnabled());
    // A right click is taken and does nothing.
    send(&b, QEvent::MouseButtonPress, { 5, 5 }, Qt::RightButton, Qt::RightButton);
    send(&b, QEvent::MouseButtonRelease, { 5, 5 }, Qt::RightButton, Qt::NoButton);
    QCOMPARE(taps, 1);
}

void TstGuiButtons::buttonDragAwayCancels()
{
    int taps = 0;
    QuilButtonWidget b(label("Drag"), [&] { ++taps; });
    b.resize(200, 40);
    b.show();
    press(&b);
    // One pixel past the drag distance, yet well within the width of 200. The release at x = 60 is
    // inside too, so the lost tap comes from the drag and not from leaving the button.
    moveHeld(&b, QPointF(5 + QApplication::startDragDistance() + 1, 5));
    QVERIFY(!b.isPressed());
    release(&b, { 60, 5 });
    QCOMPARE(taps, 0);
}

void TstGuiButtons::disabledButtonIsInert()
{
    int taps = 0;
    QuilButtonWidget b(label("Off"), [&] { ++taps; });
    b.setEnabled(false);
    b.show();
    QTest::mouseClick(&b, Qt::LeftButton, {}, { 5, 5 });
    QCOMPARE(taps, 0);
    QVERIFY(!b.isPressed());
    // Being disabled does not dim the content by itself.
    QCOMPARE(b.contentOpacity(), 1.0);
}

void TstGuiButtons::colouredButtonSwapsColour()
{
    // With `color` alone the button dims and draws no background.
    QuilButtonWidget dim(label("Dim"));
    dim.setColor(QColor(Qt::red));
    dim.resize(80, 30);
    // Keeps the hover light from supplying a background of its own.
    dim.setHoverHighlight(false);
    QVERIFY(!dim.currentBackground().isValid());

    QuilButtonWidget swap(label("Swap"));
    swap.setColor(QColor(Qt::blue));
    // Setting a pressed colour as well is what turns dimming into a colour swap.
    swap.setPressedColor(QColor(Qt::red));
    swap.resize(80, 30);
    swap.show();
    QCOMPARE(swap.currentBackground(), QColor(Qt::blue));
    press(&swap);
    QCOMPARE(swap.contentOpacity(), 1.0); // no dimming with a pressed colour
    QCOMPARE(swap.currentBackground(), QColor(Qt::red));
    release(&swap);
}

void TstGuiButtons::buttonHoverLight_data()
{
    QTest::addColumn<bool>("coloured");
    QTest::addColumn<bool>("highlight");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("hovered");
    QTest::addColumn<QColor>("rest");
    // A default colour is invalid and here means that no background is drawn.
    const QColor none;
    const QColor blue(Qt::blue);
    // Half way between blue (0, 0, 255) and red (255, 0, 0) is 127.5 in both channels, cut to 127.
    const QColor halfWay(127, 0, 127);
    QTest::newRow("plain") << false << true << true << AppTheme::current().hover << none;
    QTest::newRow("plain, no highlight") << false << false << true << none << none;
    QTest::newRow("plain, disabled") << false << true << false << none << none;
    QTest::newRow("coloured: half way to pressed") << true << true << true << halfWay << blue;
    // A disabled button keeps its own colour under the pointer; it only loses the change.
    QTest::newRow("coloured, disabled") << true << true << false << blue << blue;
}

void TstGuiButtons::buttonHoverLight()
{
    QFETCH(bool, coloured);
    QFETCH(bool, highlight);
    QFETCH(bool, enabled);
    QFETCH(QColor, hovered);
    QFETCH(QColor, rest);
    QuilButtonWidget b(label("Hover"));
    if (coloured) {
        b.setColor(QColor(Qt::blue));
        b.setPressedColor(QColor(Qt::red));
    }
    b.setHoverHighlight(highlight);
    b.setEnabled(enabled);
    b.show();
    QCOMPARE(b.currentBackground(), rest);
    enter(&b);
    // Hovering is tracked even when the button is disabled or its highlight is off; only the
    // background depends on those settings.
    QVERIFY(b.isHovered());
    QCOMPARE(b.currentBackground(), hovered);
    leave(&b);
    QVERIFY(!b.isHovered());
    QCOMPARE(b.currentBackground(), rest);
}

void TstGuiButtons::buttonDisabledWhileHeld()
{
    int taps = 0;
    QuilButtonWidget b(label("Held"), [&] { ++taps; });
    b.show();
    press(&b);
    QVERIFY(b.isPressed());
    // Disabling has to end the press at once, without a release event, and undo the dimming and
    // the hand cursor with it.
    b.setEnabled(false);
    QVERIFY(!b.isPressed());
    QCOMPARE(b.contentOpacity(), 1.0);
    QVERIFY(!b.child()->graphicsEffect()->isEnabled());
    QCOMPARE(b.cursor().shape(), Qt::ArrowCursor);
    // Enabled again before the release, so the release reaches a live button. Otherwise the
    // missing tap would only prove that disabled buttons ignore the mouse.
    b.setEnabled(true);
    QCOMPARE(b.cursor().shape(), Qt::PointingHandCursor);
    release(&b);
    QCOMPARE(taps, 0); // the press was dropped, not resumed
}

void TstGuiButtons::hoverBgClickSequence()
{
    QStringList log;
    HoverBg bg(label("Row"), [&] { log << "tap"; });
    bg.setOnHover([&] { log << "hover"; });
    bg.setOnUnHover([&] { log << "unhover"; });
    bg.resize(200, 40);
    bg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bg));
    // Drops whatever showing the row may have logged, so the checks see only the click.
    log.clear();
    press(&bg);
    QVERIFY(bg.isLit());
    QCOMPARE(bg.currentBackground(), AppTheme::current().highlight);
    release(&bg);
    // The press reports hover; the release reports unhover first and the tap after it.
    QCOMPARE(log, (QStringList { "hover", "unhover", "tap" }));
    // The fourth entry comes later, when the delayed clear runs after releaseClearDelayMs, and
    // only then does the light go out.
    QTRY_COMPARE(log.size(), 4);
    QCOMPARE(log.last(), QStringLiteral("unhover"));
    QVERIFY(!bg.isLit());
    QCOMPARE(bg.currentBackground(), AppTheme::current().canvas);
}

void TstGuiButtons::hoverBgEnterLeave()
{
    QStringList log;
    HoverBg bg(label("Row"), [&] { log << "tap"; });
    bg.setOnHover([&] { log << "hover"; });
    bg.setOnUnHover([&] { log << "unhover"; });
    // Colours set on the row take the place of the theme's canvas and highlight.
    bg.setColor(QColor(Qt::white));
    bg.setHighlightColor(QColor(Qt::gray));
    bg.show();
    log.clear();
    enter(&bg);
    enter(&bg); // once lit, another enter says nothing
    QVERIFY(bg.isLit());
    QCOMPARE(bg.currentBackground(), QColor(Qt::gray));
    leave(&bg);
    leave(&bg);
    QVERIFY(!bg.isLit());
    QCOMPARE(bg.currentBackground(), QColor(Qt::white));
    // Four events give two entries: only a change of the light is reported, not a repeated enter
    // or leave.
    QCOMPARE(log, (QStringList { "hover", "unhover" }));
}

void TstGuiButtons::hoverBgDragKeepsLightTillClear()
{
    const auto restoreHold = shortHold(40);
    // With a drag distance of 10 the step is 6. Moving 6 on both axes adds up to 12, enough for a
    // drag, while neither axis goes beyond the distance that clears the light.
    const int step = QApplication::startDragDistance() / 2 + 1; // a drag, short of a wander
    QVERIFY(step <= HoverBg::kMoveClearDistance);
    QStringList log;
    int longs = 0;
    HoverBg bg(label("Row"), [&] { log << "tap"; });
    bg.setOnHover([&] { log << "hover"; });
    bg.setOnUnHover([&] { log << "unhover"; });
    bg.setOnLongPress([&] { ++longs; });
    bg.resize(200, 40);
    bg.show();
    log.clear();
    press(&bg, { 20, 10 });
    moveHeld(&bg, { 20.0 + step, 10.0 + step });
    // The press and the light are separate states: the drag ends the first and leaves the second
    // on.
    QVERIFY(!bg.isPressed());
    QVERIFY(bg.isLit());
    // Four times the shortened hold interval, so a long press still pending after the drag would
    // have fired by now.
    QTest::qWait(160);
    QCOMPARE(longs, 0); // a drag is never a long press
    release(&bg, { 20.0 + step, 10.0 + step });
    QVERIFY(bg.isLit()); // the light outlasts the release a little
    // The row reports hover a second time in the course of the drag, and no tap follows the
    // release.
    QCOMPARE(log, (QStringList { "hover", "hover" }));
    QTRY_VERIFY(!bg.isLit());
    QCOMPARE(log, (QStringList { "hover", "hover", "unhover" }));
}

void TstGuiButtons::hoverBgSelected()
{
    QStringList log;
    HoverBg bg(label("Selected"), [&] { log << "tap"; });
    bg.setOnHover([&] { log << "hover"; });
    bg.setOnUnHover([&] { log << "unhover"; });
    // A selected row is lit from the start, so the pointer coming and going has nothing to change
    // or report.
    bg.setSelected(true);
    bg.show();
    // This local and the next hide the helper functions of the same names for the rest of the
    // test.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), bg.mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(&bg, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bg, &leave);
    QVERIFY(log.isEmpty());
    QVERIFY(bg.isLit());
    press(&bg);
    release(&bg);
    // Selection silences only the pointer's enter and leave; a click still reports its full
    // sequence.
    QCOMPARE(log, (QStringList { "hover", "unhover", "tap" }));
    // Three times the delay, long enough for the late unhover that an unselected row would have
    // logged.
    QTest::qWait(HoverBg::releaseClearDelayMs * 3);
    QCOMPARE(log.size(), 3); // the delayed clear leaves a selected row alone
    QVERIFY(bg.isLit());
}

void TstGuiButtons::hoverBgMoveThreshold_data()
{
    QTest::addColumn<qreal>("dx");
    QTest::addColumn<bool>("lit");
    QTest::newRow("exactly 10 keeps the light") << 10.0 << true;
    // The half pixel shows that the distance is not cut to a whole number, since 10 would keep the
    // light.
    QTest::newRow("10.5 clears it") << 10.5 << false;
}

void TstGuiButtons::hoverBgMoveThreshold()
{
    QFETCH(qreal, dx);
    QFETCH(bool, lit);
    HoverBg bg(label("Row"), [] {});
    bg.resize(300, 40);
    bg.show();
    press(&bg, { 20, 10 });
    moveHeld(&bg, { 20 + dx, 10 });
    // Checked before the release, because the light also goes out some time after one.
    QCOMPARE(bg.isLit(), lit);
    release(&bg, { 20 + dx, 10 });
}

void TstGuiButtons::hoverBgLongPressIsNoTap()
{
    int taps = 0, longs = 0;
    HoverBg bg(label("Hold"), [&] { ++taps; });
    bg.setOnLongPress([&] { ++longs; });
    bg.show();
    press(&bg);
    // This test leaves the hold interval at its normal length, hence the generous timeout.
    QTRY_COMPARE_WITH_TIMEOUT(longs, 1, 3000);
    release(&bg);
    // The long press uses up the press: the release adds no tap, and the light is already out
    // without waiting for the delayed clear.
    QCOMPARE(taps, 0);
    QVERIFY(!bg.isLit());
}

void TstGuiButtons::smallButtons()
{
    int taps = 0;
    SmallButton primary([&] { ++taps; }, QStringLiteral("Confirm"));
    primary.show();
    // With no options given the height is fixed, and the width has a lower bound however short the
    // text.
    QCOMPARE(primary.height(), ri(56));
    QVERIFY(primary.width() >= ri(100));
    QCOMPARE(primary.faceColor(), AppTheme::current().primary);
    QTest::mouseClick(&primary, Qt::LeftButton, {}, { 10, 10 });
    QCOMPARE(taps, 1);

    SmallButton::Options off;
    // Disabling outranks the colours given next to it: the face turns grey and the text white, not
    // red and black.
    off.disable = true;
    off.bgColor = QColor(Qt::red);
    off.textColor = QColor(Qt::black);
    SmallButton disabled([&] { ++taps; }, QStringLiteral("Off"), off);
    disabled.show();
    QTest::mouseClick(&disabled, Qt::LeftButton, {}, { 10, 10 });
    // The counter is shared with the first button, so it still holds that button's single tap.
    QCOMPARE(taps, 1);
    QCOMPARE(disabled.faceColor(), QColor(0xFFBDBDBD));
    QCOMPARE(disabled.shownTextColor(), QColor(Qt::white));

    // Given padding and no height: the text's height plus the padding, not 56 r.
    SmallButton::Options padded;
    padded.padding = QMarginsF(10, 6, 10, 6);
    SmallButton compact([] {}, QStringLiteral("Small"), padded);
    QVERIFY(compact.sizeHint().height() < ri(56));
    // The padding alone takes 6 + 6 = 12, so the hint cannot be smaller than that.
    QVERIFY(compact.sizeHint().height() >= ri(12));
}

void TstGuiButtons::checkBoxTakesLabelTaps()
{
    bool checked = false;
    int labelClicks = 0;
    auto *inner
        = new QuilButtonWidget(label(QStringLiteral("张三 Zhang San")), [&] { ++labelClicks; });
    // Declared before it is created because the callback captures it by reference and uses it at
    // tap time.
    QuilCheckBox *box = nullptr;
    box = new QuilCheckBox(inner, checked, [&] {
        // The callback flips the caller's flag first and then passes the new value to the box,
        // which picks its mark from it.
        checked = !checked;
        box->setChecked(checked);
    });
    box->resize(260, 40);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(box->markAsset(), QStringLiteral("assets/images/radio_0.png"));
    // Click on the label: the row's tap, never the label's.
    QWidget *target = box->childAt(inner->geometry().center());
    QVERIFY(target == box || !inner->isAncestorOf(target)
        || target->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(box, Qt::LeftButton, {}, inner->geometry().center());
    QCOMPARE(labelClicks, 0);
    QVERIFY(checked);
    QCOMPARE(box->markAsset(), QStringLiteral("assets/images/radio_1.png"));
    TestUtil::grab(box, "buttons_checkbox_checked");
    delete box;
}

void TstGuiButtons::sheetButton()
{
    int taps = 0;
    SheetButton b(QStringLiteral("assets/images/reload.png"), [&] { ++taps; });
    b.show();
    QCOMPARE(b.size(), QSize(48, 48));
    // fromRgba keeps the alpha of the constant; building the colour straight from the number would
    // make it opaque.
    QCOMPARE(b.currentBackground(), QColor::fromRgba(SheetButton::kColor));
    press(&b, { 24, 24 });
    QCOMPARE(b.currentBackground(), QColor::fromRgba(SheetButton::kPressedColor));
    release(&b, { 24, 24 });
    QCOMPARE(taps, 1);
}

void TstGuiButtons::containerFlash()
{
    ContainerFlash flash(label("Voice"), 40, true);
    flash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&flash));
    // Waits for the middle of a blink, where the value is clearly neither end, so that the jump to
    // full opacity below is a real change.
    QTRY_VERIFY(flash.animationValue() > 0.2 && flash.animationValue() < 0.8);
    // No events run between the two reads, so the animation cannot advance and exact equality
    // holds.
    QCOMPARE(flash.childOpacity(), flash.animationValue());
    // Takes effect at once: the child is fully opaque and the effect is off, without waiting for
    // the blink to finish.
    flash.setFlashing(false);
    QCOMPARE(flash.childOpacity(), 1.0);
    QVERIFY(!flash.findChild<QLabel *>()->graphicsEffect()->isEnabled());
    flash.hide();
    // Flashing is still off here, so these states follow the wrapper's visibility and not the
    // flag. Hiding pauses the animation instead of stopping it, and showing lets it run on.
    QCOMPARE(flash.animation()->state(), QAbstractAnimation::Paused);
    flash.show();
    QCOMPARE(flash.animation()->state(), QAbstractAnimation::Running);
}

// Lays the controls out together for the screenshots; apart from the wait for the window it checks
// nothing itself.
void TstGuiButtons::gallery()
{
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, QColor(0xF6, 0xF6, 0xF6));
    page.setPalette(pal);
    auto *col = new QVBoxLayout(&page);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(12);

    auto *row1 = new QHBoxLayout;
    row1->addWidget(new SmallButton([] {}, QStringLiteral("Confirm")));
    SmallButton::Options grey;
    grey.bgColor = QColor(0xFFEDEDED);
    grey.textColor = QColor(0xFF222222);
    row1->addWidget(new SmallButton([] {}, QStringLiteral("取消"), grey));
    SmallButton::Options off;
    off.disable = true;
    row1->addWidget(new SmallButton([] {}, QStringLiteral("Disabled"), off));
    row1->addStretch();
    col->addLayout(row1);

    SmallButton::Options big;
    big.bigButton = true;
    col->addWidget(new SmallButton([] {}, QStringLiteral("登录 Sign in"), big));

    auto *row2 = new QHBoxLayout;
    auto *pressed = new SheetButton(QStringLiteral("assets/images/reload.png"), [] {});
    row2->addWidget(new SheetButton(QStringLiteral("assets/images/reload.png"), [] {}));
    row2->addWidget(pressed);
    auto *lit = new HoverBg(label(QStringLiteral("Hovered row 悬停")), [] {});
    // Selecting the row lights it without a pointer, which init() has moved away.
    lit->setSelected(true);
    row2->addWidget(lit, 1);
    col->addLayout(row2);

    col->addWidget(new QuilCheckBox(label(QStringLiteral("Unchecked 未选")), false, [] {}));
    col->addWidget(new QuilCheckBox(label(QStringLiteral("Checked 已选")), true, [] {}));
    page.resize(360, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Held down through both grabs, so the pictures show the pressed colour next to the resting
    // one.
    press(pressed, { 24, 24 });
    TestUtil::grab(&page, "buttons_gallery");
    TestUtil::grabHiDpi(&page, "buttons_gallery");
    release(pressed, { 24, 24 });
}

QTEST_MAIN(TstGuiButtons)
#include "tst_gui_buttons.moc"
