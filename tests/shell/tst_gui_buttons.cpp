// Press feedback, the hover light, the rounded button, the check row, the sheet button and the
// blinking wrapper, driven with the mouse.
#include "foundation/app_theme.h"
#include "foundation/units.h"
#include "shell/components/container_flash.h"
#include "shell/components/hover_bg.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_check_box.h"
#include "shell/components/sheet_button.h"
#include "shell/components/small_button.h"
#include "support/test_util.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

namespace {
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
void moveHeld(QWidget *w, QPointF at)
{
    send(w, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
}
void release(QWidget *w, QPointF at = { 5, 5 })
{
    send(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

QLabel *label(const QString &t)
{
    auto *l = new QLabel(t);
    l->setContentsMargins(12, 8, 12, 8);
    return l;
}
} // namespace

class TstGuiButtons : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        HoverBg::releaseClearDelayMs = 20;
        QCursor::setPos(5000, 5000); // no stray enter events from the pointer
    }
    void buttonDimsAndTaps();
    void buttonDragAwayCancels();
    void disabledButtonIsInert();
    void colouredButtonSwapsColour();
    void hoverBgClickSequence();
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

void TstGuiButtons::buttonDimsAndTaps()
{
    int taps = 0;
    QuilButtonWidget b(label("Tap"), [&] { ++taps; });
    b.show();
    press(&b);
    QVERIFY(b.isPressed());
    QCOMPARE(b.contentOpacity(), 0.7);
    QVERIFY(b.child()->graphicsEffect()->isEnabled());
    release(&b);
    QCOMPARE(taps, 1);
    QVERIFY(!b.isPressed());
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
    QCOMPARE(b.contentOpacity(), 1.0);
}

void TstGuiButtons::colouredButtonSwapsColour()
{
    // With `color` alone the button dims and draws no background.
    QuilButtonWidget dim(label("Dim"));
    dim.setColor(QColor(Qt::red));
    dim.resize(80, 30);
    dim.setHoverHighlight(false);
    QVERIFY(!dim.currentBackground().isValid());

    QuilButtonWidget swap(label("Swap"));
    swap.setColor(QColor(Qt::blue));
    swap.setPressedColor(QColor(Qt::red));
    swap.resize(80, 30);
    swap.show();
    QCOMPARE(swap.currentBackground(), QColor(Qt::blue));
    press(&swap);
    QCOMPARE(swap.contentOpacity(), 1.0); // no dimming with a pressed colour
    QCOMPARE(swap.currentBackground(), QColor(Qt::red));
    release(&swap);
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
    log.clear();
    press(&bg);
    QVERIFY(bg.isLit());
    QCOMPARE(bg.currentBackground(), AppTheme::current().highlight);
    release(&bg);
    QCOMPARE(log, (QStringList { "hover", "unhover", "tap" }));
    QTRY_COMPARE(log.size(), 4);
    QCOMPARE(log.last(), QStringLiteral("unhover"));
    QVERIFY(!bg.isLit());
    QCOMPARE(bg.currentBackground(), AppTheme::current().canvas);
}

void TstGuiButtons::hoverBgSelected()
{
    QStringList log;
    HoverBg bg(label("Selected"), [&] { log << "tap"; });
    bg.setOnHover([&] { log << "hover"; });
    bg.setOnUnHover([&] { log << "unhover"; });
    bg.setSelected(true);
    bg.show();
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), bg.mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(&bg, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bg, &leave);
    QVERIFY(log.isEmpty());
    QVERIFY(bg.isLit());
    press(&bg);
    release(&bg);
    QCOMPARE(log, (QStringList { "hover", "unhover", "tap" }));
    QTest::qWait(HoverBg::releaseClearDelayMs * 3);
    QCOMPARE(log.size(), 3); // the delayed clear leaves a selected row alone
    QVERIFY(bg.isLit());
}

void TstGuiButtons::hoverBgMoveThreshold_data()
{
    QTest::addColumn<qreal>("dx");
    QTest::addColumn<bool>("lit");
    QTest::newRow("exactly 10 keeps the light") << 10.0 << true;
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
    QTRY_COMPARE_WITH_TIMEOUT(longs, 1, 3000);
    release(&bg);
    QCOMPARE(taps, 0);
    QVERIFY(!bg.isLit());
}

void TstGuiButtons::smallButtons()
{
    int taps = 0;
    SmallButton primary([&] { ++taps; }, QStringLiteral("Confirm"));
    primary.show();
    QCOMPARE(primary.height(), ri(56));
    QVERIFY(primary.width() >= ri(100));
    QCOMPARE(primary.faceColor(), AppTheme::current().primary);
    QTest::mouseClick(&primary, Qt::LeftButton, {}, { 10, 10 });
    QCOMPARE(taps, 1);

    SmallButton::Options off;
    off.disable = true;
    off.bgColor = QColor(Qt::red);
    off.textColor = QColor(Qt::black);
    SmallButton disabled([&] { ++taps; }, QStringLiteral("Off"), off);
    disabled.show();
    QTest::mouseClick(&disabled, Qt::LeftButton, {}, { 10, 10 });
    QCOMPARE(taps, 1);
    QCOMPARE(disabled.faceColor(), QColor(0xFFBDBDBD));
    QCOMPARE(disabled.shownTextColor(), QColor(Qt::white));

    // Given padding and no height: the text's height plus the padding, not 56 r.
    SmallButton::Options padded;
    padded.padding = QMarginsF(10, 6, 10, 6);
    SmallButton compact([] {}, QStringLiteral("Small"), padded);
    QVERIFY(compact.sizeHint().height() < ri(56));
    QVERIFY(compact.sizeHint().height() >= ri(12));
}

void TstGuiButtons::checkBoxTakesLabelTaps()
{
    bool checked = false;
    int labelClicks = 0;
    auto *inner
        = new QuilButtonWidget(label(QStringLiteral("张三 Zhang San")), [&] { ++labelClicks; });
    QuilCheckBox *box = nullptr;
    box = new QuilCheckBox(inner, checked, [&] {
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
    QTRY_VERIFY(flash.animationValue() > 0.2 && flash.animationValue() < 0.8);
    QCOMPARE(flash.childOpacity(), flash.animationValue());
    flash.setFlashing(false);
    QCOMPARE(flash.childOpacity(), 1.0);
    QVERIFY(!flash.findChild<QLabel *>()->graphicsEffect()->isEnabled());
    flash.hide();
    QCOMPARE(flash.animation()->state(), QAbstractAnimation::Paused);
    flash.show();
    QCOMPARE(flash.animation()->state(), QAbstractAnimation::Running);
}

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
    lit->setSelected(true);
    row2->addWidget(lit, 1);
    col->addLayout(row2);

    col->addWidget(new QuilCheckBox(label(QStringLiteral("Unchecked 未选")), false, [] {}));
    col->addWidget(new QuilCheckBox(label(QStringLiteral("Checked 已选")), true, [] {}));
    page.resize(360, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    press(pressed, { 24, 24 });
    TestUtil::grab(&page, "buttons_gallery");
    TestUtil::grabHiDpi(&page, "buttons_gallery");
    release(pressed, { 24, 24 });
}

QTEST_MAIN(TstGuiButtons)
#include "tst_gui_buttons.moc"
