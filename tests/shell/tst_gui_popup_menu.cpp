// Popup menus: the bubble in both layouts, one menu per process, closing on presses outside,
// the pop menu's gestures and controller, and the native menu of the long-press type.
#include "foundation/units.h"
#include "shell/components/context_menu.h"
#include "shell/components/hover_bg.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_font.h"
#include "shell/components/quil_menu_widget.h"
#include "shell/components/quil_pop_menu.h"
#include "support/test_util.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <QCoro/QCoroSignal>

namespace {
// Makes six entries whose order the tests rely on: index 1 is "Forward", and the sixth wraps to a
// second row. With a log, a tapped entry appends its title there; the log must outlive the
// entries, as they keep a bare pointer to it.
QuilMenuEntries messageEntries(QStringList *log = nullptr)
{
    auto item = [log](const QString &t, const QString &icon) {
        // The callback copies the pointer and the title, so it stays usable after this function
        // has returned.
        return QuilMenuItem::make(t, icon, [log, t] {
            if (log)
                log->append(t);
        });
    };
    return { item(QStringLiteral("Copy"), "assets/images/menu_copy.png"),
        item(QStringLiteral("Forward"), "assets/images/menu_forward.png"),
        item(QStringLiteral("Quote"), "assets/images/menu_quote.png"),
        item(QStringLiteral("Select"), "assets/images/menu_select.png"),
        item(QStringLiteral("Delete"), "assets/images/menu_delete.png"),
        item(QStringLiteral("多选"), "assets/images/menu_select.png") };
}

// Wraps a fixed list as the coroutine a pop menu calls to get its entries. It never waits, so it
// finishes within the call.
QuilPopMenu::EntriesBuilder builderOf(QuilMenuEntries entries, int *calls = nullptr)
{
    return [entries, calls]() -> QCoro::Task<QuilMenuEntries> {
        // Counting the calls lets a test tell "refused before asking for entries" from "asked, but
        // showed nothing".
        if (calls)
            ++*calls;
        co_return entries;
    };
}

QLabel *control(const QString &t)
{
    auto *l = new QLabel(t);
    l->setContentsMargins(10, 6, 10, 6);
    return l;
}

// Holds a builder back until the test lets it go on.
class Gate : public QObject {
    Q_OBJECT
signals:
    // A builder awaits this signal, so emitting it is what resumes the coroutine.
    void opened();
};

// Sends a press without a release, since menus are meant to close on the press. If the pressed
// widget stays open, the caller sends the release itself.
void pressAt(QWidget *w, QPoint at)
{
    QTest::mousePress(w, Qt::LeftButton, {}, at);
}
} // namespace

// Opens menus through the free functions, through pop menu widgets and through their controllers,
// then asks the process-wide state which one is open. As that state outlives a single test, init
// makes a new window before each test and cleanup closes the menu and deletes the window after it.
// Pop menus parented to the window go with it. Opening may pass through a coroutine, so those
// tests poll for the result instead of checking at once.
class TstGuiPopupMenu : public QObject {
    Q_OBJECT
    QWidget *window = nullptr;

private slots:
    void initTestCase()
    {
        QuilFont::installAppFont();
        HoverBg::releaseClearDelayMs = 10;
        // Keeps the real pointer away from the entries, so that none is lit by chance.
        QCursor::setPos(5000, 5000);
    }
    void init()
    {
        window = new QWidget;
        window->setAutoFillBackground(true);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, QColor(0xFFF6F6F6));
        window->setPalette(pal);
        // Several tests count on this size, such as the right edge of 480 in
        // verticalBubbleWithSeparators.
        window->resize(480, 360);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanup()
    {
        // Closed before the window goes, because the menu lives inside it and the next test must
        // start with none open.
        hideQuilMenu();
        delete window;
        window = nullptr;
        // Carries out pending deleteLater calls now, so that no widget of this test lives on into
        // the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void horizontalBubble();
    void verticalBubbleWithSeparators();
    void oneMenuAtATime();
    void pressOutsideWithBarrier();
    void pressOutsidePassesWithoutBarrier();
    void entryTapRunsThenCloses();
    void popMenuGestures();
    void noneOpensFromControllerOnly();
    void hideFromAnotherController();
    void disposeClosesMenu();
    void notDrawnYetShowsNothing();
    void failingBuilderKeepsOpenMenu();
    void menuGoneWhileBuilding();
    void nativeMenu();
};

void TstGuiPopupMenu::horizontalBubble()
{
    ContextMenu cm;
    cm.entries = messageEntries();
    cm.anchorOffset = QPointF(140, 200);
    cm.anchorSize = QSizeF(160, 40);
    // The flag turns the barrier on: presses outside the bubble are then kept from the widgets
    // below.
    showQuilMenuWidget(cm.build(), true, window);
    QVERIFY(isQuilMenuOpen());
    auto *menu = qobject_cast<QuilMenuWidget *>(openQuilMenuView());
    QVERIFY(menu);
    // The menu widget covers the whole window; the visible bubble is only bodyRect inside it.
    QCOMPARE(menu->geometry(), window->rect());
    // Five entries of 125 r in the first row, the rule, then the sixth.
    QCOMPARE(menu->placement().finalPosition, QuilMenuPosition::top);
    // Five entries take 5 x 125 = 625 and the padding adds 10 on each side. The parts are scaled
    // first and the sum is rounded up once.
    QCOMPARE(menu->bodyRect().width(), qCeil(r(625) + 2 * r(10)));
    // The anchor starts at y = 200, so a bubble placed on top has to end above that.
    QVERIFY(menu->bodyRect().bottom() < 200);
    TestUtil::grab(window, "menu_horizontal");
    TestUtil::grabHiDpi(window, "menu_horizontal");
}

void TstGuiPopupMenu::verticalBubbleWithSeparators()
{
    QuilMenu m;
    m.children = { QuilMenuItem::make(
                       QStringLiteral("Add friends 添加朋友"), "assets/images/menu_forward.png"),
        QuilMenuItem::make(QStringLiteral("New group chat"), "assets/images/menu_select.png"),
        QuilMenuSeparator::make(),
        QuilMenuItem::make(QStringLiteral("Settings")), // no glyph: the question mark
        [] {
            // make takes no title, so a small lambda, called on the spot, sets it and returns the
            // finished separator into the list.
            auto s = QuilMenuSeparator::make();
            s->title = QStringLiteral("Account");
            return s;
        }(),
        QuilMenuItem::make(QStringLiteral("Log out"), "assets/images/menu_delete.png") };
    m.anchorOffset = QPointF(400, 20);
    m.anchorSize = QSizeF(30, 30);
    m.position = QuilMenuPosition::bottom;
    showQuilMenuWidget(new QuilMenuWidget(m), true, window);
    auto *menu = qobject_cast<QuilMenuWidget *>(openQuilMenuView());
    QCOMPARE(menu->placement().finalPosition, QuilMenuPosition::bottom);
    // Near the right edge: the body rests on the inset, the arrow still points at the anchor.
    QCOMPARE(menu->bodyRect().right(), 480.0 - 10);
    // The anchor's centre is 400 + 30 / 2 = 415. The arrow starts from the body's centre and is
    // shifted to that point: a body 160 wide ending at 470 would have its centre at 390 and need a
    // shift of 25.
    QCOMPARE(
        menu->bodyRect().left() + menu->bodyRect().width() / 2 + menu->placement().arrowShift.x(),
        415.0);
    QVERIFY(menu->hasBorder());
    TestUtil::grab(window, "menu_vertical");
    TestUtil::grabHiDpi(window, "menu_vertical");
    // Either a transparent colour or a zero width is enough to count as no border; each is tried
    // with the other value valid.
    menu->setBorder(Qt::transparent, 1);
    QVERIFY(!menu->hasBorder());
    menu->setBorder(Qt::black, 0);
    QVERIFY(!menu->hasBorder());
}

void TstGuiPopupMenu::oneMenuAtATime()
{
    ContextMenu a;
    a.entries = messageEntries();
    a.anchorOffset = QPointF(100, 300);
    showQuilMenuWidget(a.build(), true, window);
    // A QPointer turns null once the widget is destroyed, which is how the test sees the first
    // menu go.
    QPointer<QWidget> first = openQuilMenuView();
    ContextMenu b = a;
    b.anchorOffset = QPointF(300, 300);
    showQuilMenuWidget(b.build(), true, window);
    QVERIFY(openQuilMenuView() != first);
    // Polled, as the old menu may be deleted by the event loop after the new one is already open.
    QTRY_VERIFY(first.isNull());
    QCOMPARE(window->findChildren<QuilMenuWidget *>().size(), 1);
}

void TstGuiPopupMenu::pressOutsideWithBarrier()
{
    auto *below = new QPushButton(QStringLiteral("Below"), window);
    // Covers x 10 to 90 and y 320 to 350, so the point (50, 335) used below is its centre.
    below->setGeometry(10, 320, 80, 30);
    below->show();
    int clicks = 0;
    connect(below, &QPushButton::clicked, this, [&] { ++clicks; });
    ContextMenu cm;
    cm.entries = messageEntries();
    cm.anchorOffset = QPointF(200, 200);
    showQuilMenuWidget(cm.build(), true, window);
    auto *menu = qobject_cast<QuilMenuWidget *>(openQuilMenuView());
    // Inside the body: stays open. On the arrow: closes.
    const QRectF body = menu->bodyRect();
    pressAt(menu, body.topLeft().toPoint() + QPoint(3, 3));
    QVERIFY(isQuilMenuOpen());
    // Ends the press that left the menu open, so the next one starts afresh.
    QTest::mouseRelease(menu, Qt::LeftButton, {}, body.topLeft().toPoint() + QPoint(3, 3));
    // The bubble stands above its anchor, so the arrow hangs from the lower edge: the body's
    // centre moved by the shift, 5 pixels below the body.
    const QPointF arrowTip(body.center().x() + menu->placement().arrowShift.x(), body.bottom() + 5);
    pressAt(menu, arrowTip.toPoint());
    // No release follows, because the menu has already closed and its pointer must not be used
    // again.
    QVERIFY(!isQuilMenuOpen());
    // With the barrier, a press where the button lies only closes the menu.
    showQuilMenuWidget(cm.build(), true, window);
    QCOMPARE(window->childAt(QPoint(50, 335))->parentWidget() != below, true);
    QTest::mouseClick(window->childAt(QPoint(50, 335)), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!isQuilMenuOpen());
    // The press was used up by closing the menu and never became a click on the button.
    QCOMPARE(clicks, 0);
}

void TstGuiPopupMenu::pressOutsidePassesWithoutBarrier()
{
    auto *below = new QPushButton(QStringLiteral("Below"), window);
    below->setGeometry(10, 320, 80, 30);
    below->show();
    int clicks = 0;
    connect(below, &QPushButton::clicked, this, [&] { ++clicks; });
    ContextMenu cm;
    cm.entries = messageEntries();
    cm.anchorOffset = QPointF(200, 200);
    showQuilMenuWidget(cm.build(), false, window);
    // childAt finds the topmost widget at the point. Getting the button shows that without the
    // barrier the menu does not cover what lies outside the bubble.
    QWidget *hit = window->childAt(QPoint(50, 335));
    QCOMPARE(hit, below);
    // The event goes to the button and not to the menu, so closing depends on the menu noticing
    // presses meant for other widgets.
    QTest::mouseClick(hit, Qt::LeftButton, {}, QPoint(40, 15));
    QVERIFY(!isQuilMenuOpen());
    // The same click both closed the menu and reached the button.
    QCOMPARE(clicks, 1);
}

void TstGuiPopupMenu::entryTapRunsThenCloses()
{
    QStringList log;
    ContextMenu cm;
    cm.entries = messageEntries(&log);
    cm.anchorOffset = QPointF(200, 200);
    showQuilMenuWidget(cm.build(), true, window);
    auto *menu = qobject_cast<QuilMenuWidget *>(openQuilMenuView());
    const auto entries = menu->content()->findChildren<HoverBg *>();
    // One HoverBg per entry, in the order of the list, so index 1 below is "Forward".
    QCOMPARE(entries.size(), 6);
    QTest::mouseClick(entries[1], Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(log, QStringList { "Forward" });
    QVERIFY(!isQuilMenuOpen());
}

void TstGuiPopupMenu::popMenuGestures()
{
    int calls = 0;
    // Both pop menus count into the same variable, so the totals below cover the two together.
    auto *click = new QuilPopMenu(
        builderOf(messageEntries(), &calls), control("Click"), PressType::singleClick, window);
    auto *right = new QuilPopMenu(
        builderOf(messageEntries(), &calls), control("Right"), PressType::secondary, window);
    click->setGeometry(40, 200, 100, 30);
    right->setGeometry(300, 200, 100, 30);
    click->show();
    right->show();
    // A pop menu cannot open before it has its anchor, which it gets only after being shown.
    QTRY_VERIFY(click->hasAnchor() && right->hasAnchor());

    // A single-click menu ignores the right button; a secondary one ignores the left.
    QTest::mouseClick(click, Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseClick(right, Qt::LeftButton, {}, QPoint(10, 10));
    // Opening may come late through the event loop, so a check made at once could pass before a
    // wrongly opened menu appears.
    QTest::qWait(20);
    QVERIFY(!isQuilMenuOpen());
    QCOMPARE(calls, 0);

    QTest::mouseClick(click, Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_VERIFY(isQuilMenuOpen());
    QCOMPARE(calls, 1);
    auto *menu = qobject_cast<QuilMenuWidget *>(openQuilMenuView());
    // The anchor is the control's own rectangle in the window: position 40, 200 and size 100 by
    // 30, as set above.
    QCOMPARE(menu->menu().anchorOffset, QPointF(40, 200));
    QCOMPARE(menu->menu().anchorSize, QSizeF(100, 30));
    QCOMPARE(menu->menu().menuType, QuilMenuType::horizontal);
    QPointer<QWidget> first = menu;

    // Opening the second closes the first.
    QTest::mousePress(right, Qt::RightButton, {}, QPoint(10, 10));
    QTRY_VERIFY(first.isNull());
    QTRY_VERIFY(isQuilMenuOpen());
    // One build for each menu opened; the ignored clicks added none.
    QCOMPARE(calls, 2);
    // The offset 300, 200 is that of the second control, so the open menu is really the new one.
    QCOMPARE(
        qobject_cast<QuilMenuWidget *>(openQuilMenuView())->menu().anchorOffset, QPointF(300, 200));
}

void TstGuiPopupMenu::noneOpensFromControllerOnly()
{
    PopupMenuController controller;
    QuilPopMenu::Options o;
    // The test's own controller replaces the one a pop menu otherwise offers through controller().
    o.controller = &controller;
    o.menuType = QuilMenuType::vertical;
    o.position = QuilMenuPosition::bottom;
    auto *pop
        = new QuilPopMenu(builderOf(messageEntries()), control("None"), PressType::none, o, window);
    pop->setGeometry(40, 40, 100, 30);
    pop->show();
    QTRY_VERIFY(pop->hasAnchor());
    QTest::mouseClick(pop, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(pop, Qt::RightButton, {}, QPoint(10, 10));
    // Gives a menu opened by mistake time to appear before the check.
    QTest::qWait(20);
    QVERIFY(!isQuilMenuOpen());
    controller.showMenu();
    QTRY_VERIFY(isQuilMenuOpen());
    // The type set in the options has to arrive in the menu that the controller opened.
    QCOMPARE(qobject_cast<QuilMenuWidget *>(openQuilMenuView())->menu().menuType,
        QuilMenuType::vertical);
    controller.hideMenu();
    QTRY_VERIFY(!isQuilMenuOpen());
}

void TstGuiPopupMenu::hideFromAnotherController()
{
    auto *a = new QuilPopMenu(
        builderOf(messageEntries()), control("A"), PressType::singleClick, window);
    auto *b = new QuilPopMenu(
        builderOf(messageEntries()), control("B"), PressType::singleClick, window);
    a->setGeometry(40, 200, 80, 30);
    b->setGeometry(200, 200, 80, 30);
    a->show();
    b->show();
    QTRY_VERIFY(a->hasAnchor());
    a->controller()->showMenu();
    QTRY_VERIFY(isQuilMenuOpen());
    // This pop menu never opened anything. Hiding acts on the one open menu of the process,
    // whoever opened it.
    b->controller()->hideMenu();
    QTRY_VERIFY(!isQuilMenuOpen());
    // So isShown is the controller's own record; isQuilMenuOpen tells what is really on screen.
    QVERIFY(a->controller()->isShown()); // the flag is not cleared by a close from elsewhere
}

void TstGuiPopupMenu::disposeClosesMenu()
{
    auto *opener = new QuilPopMenu(
        builderOf(messageEntries()), control("Open"), PressType::singleClick, window);
    auto *other = new QuilPopMenu(
        builderOf(messageEntries()), control("Other"), PressType::singleClick, window);
    opener->setGeometry(40, 200, 80, 30);
    other->setGeometry(200, 200, 80, 30);
    opener->show();
    other->show();
    QTRY_VERIFY(opener->hasAnchor());
    opener->controller()->showMenu();
    QTRY_VERIFY(isQuilMenuOpen());
    delete other; // a row scrolled away: whatever menu is open closes
    // Checked without waiting: the close has to happen while the pop menu is being destroyed.
    QVERIFY(!isQuilMenuOpen());
}

void TstGuiPopupMenu::notDrawnYetShowsNothing()
{
    int calls = 0;
    // Never shown and without a parent, so it has no anchor.
    QuilPopMenu pop(builderOf(messageEntries(), &calls), control("Hidden"), PressType::none);
    pop.controller()->showMenu();
    QTest::qWait(20);
    QVERIFY(!isQuilMenuOpen());
    // The request is dropped before the builder is asked, so no entries are loaded in vain.
    QCOMPARE(calls, 0);
}

// A builder that waits (a store read, a request) may still run when its pop menu goes away: it
// finishes with its own captures intact and nothing opens.
void TstGuiPopupMenu::menuGoneWhileBuilding()
{
    Gate gate;
    bool finished = false;
    const QString title = QStringLiteral("Copy ") + QString::number(42); // heap text, not a literal
    // A coroutine lambda reads its captures from the closure object, not from the coroutine's own
    // frame. The closure it was called on must therefore stay alive past the wait, even if the pop
    // menu that held it is deleted.
    auto builder = [&gate, &finished, title]() -> QCoro::Task<QuilMenuEntries> {
        co_await qCoro(&gate, &Gate::opened);
        // Reads the captured text after the wait: if it had been destroyed meanwhile, the
        // comparison could not be relied on to hold.
        finished = title == QStringLiteral("Copy 42");
        co_return QuilMenuEntries { QuilMenuItem::make(title) };
    };
    // Covers both ways in which a builder is started: by the controller for the bubble, and by the
    // context-menu gesture for the long-press type.
    for (const PressType press : { PressType::singleClick, PressType::longPress }) {
        // Reset for each round, or the second one would pass on the result of the first.
        finished = false;
        auto *pop = new QuilPopMenu(builder, control("Gone"), press, window);
        pop->setGeometry(40, 200, 80, 30);
        pop->show();
        QTRY_VERIFY(pop->hasAnchor());
        if (press == PressType::singleClick)
            pop->controller()->showMenu();
        else {
            QContextMenuEvent e(
                QContextMenuEvent::Mouse, QPoint(10, 10), pop->mapToGlobal(QPoint(10, 10)));
            QCoreApplication::sendEvent(pop, &e);
        }
        QTest::qWait(20); // the builder has started and waits
        // Deleted while the builder is still waiting; the signal on the next line then resumes it
        // with its pop menu gone.
        delete pop;
        emit gate.opened();
        QTRY_VERIFY(finished);
        QVERIFY(!isQuilMenuOpen());
    }
}

void TstGuiPopupMenu::failingBuilderKeepsOpenMenu()
{
    auto *good = new QuilPopMenu(
        builderOf(messageEntries()), control("Good"), PressType::singleClick, window);
    auto *bad = new QuilPopMenu(
        []() -> QCoro::Task<QuilMenuEntries> {
            // The co_return after it is never reached, but it makes the lambda a coroutine. The
            // exception is then stored in the task and comes out where the task is awaited, not
            // straight from the call.
            throw std::runtime_error("no entries");
            co_return {};
        },
        control("Bad"), PressType::singleClick, window);
    good->setGeometry(40, 200, 80, 30);
    bad->setGeometry(200, 200, 80, 30);
    good->show();
    bad->show();
    QTRY_VERIFY(good->hasAnchor() && bad->hasAnchor());
    good->controller()->showMenu();
    QTRY_VERIFY(isQuilMenuOpen());
    QPointer<QWidget> open = openQuilMenuView();
    // Must be set up before the message is logged. Qt Test also fails the test if the message
    // never comes, so this checks that the failure is reported.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[menu\\] entries failed"));
    // The bad builder runs after the open menu closed on the press, as a real click would; from
    // code, nothing closes it.
    QTimer::singleShot(0, bad, [bad] { bad->controller()->showMenu(); });
    QTest::qWait(50);
    // Still the same menu as before the failure, not a new one put in its place.
    QVERIFY(open);
    QVERIFY(isQuilMenuOpen());
}

void TstGuiPopupMenu::nativeMenu()
{
    auto sub = QuilMenuItem::make(QStringLiteral("Share to"));
    sub->children = { QuilMenuItem::make(QStringLiteral("Chat")),
        QuilMenuItem::make(QStringLiteral("Moments")) };
    auto withImage = QuilMenuItem::make(QStringLiteral("Pinned"));
    // An image given as a widget maker, which the native menu leaves out, so that this action ends
    // up without an icon.
    withImage->image = [] { return new QLabel("img"); };
    int copies = 0;
    QuilMenuEntries entries { QuilMenuItem::make(QStringLiteral("Copy"),
                                  "assets/images/menu_copy.png", [&] { ++copies; }),
        QuilMenuSeparator::make(), sub, withImage };
    QMenu native;
    // Only fills the given QMenu, so the result can be examined without opening it on screen.
    QuilPopMenu::makeDesktopMenu(entries, &native);
    const auto actions = native.actions();
    // Four entries give four actions, as the separator counts as one and the submenu's two
    // children sit in their own menu.
    QCOMPARE(actions.size(), 4);
    QCOMPARE(actions[0]->text(), QStringLiteral("Copy"));
    QVERIFY(!actions[0]->icon().isNull());
    QVERIFY(actions[1]->isSeparator());
    QVERIFY(actions[2]->menu());
    QCOMPARE(actions[2]->menu()->actions().size(), 2);
    QVERIFY(actions[3]->icon().isNull()); // an image view is not used natively
    // Runs the entry's callback as a choice by the user would, without a popup.
    actions[0]->trigger();
    QCOMPARE(copies, 1);

    // The long-press type opens the native menu on the context-menu gesture, not the bubble.
    auto *pop
        = new QuilPopMenu(builderOf(entries), control("Bubble"), PressType::longPress, window);
    pop->setGeometry(40, 40, 100, 30);
    pop->show();
    QTRY_VERIFY(pop->hasAnchor());
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10), pop->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(pop, &e);
    // Polled, as the entries come from the builder before the native menu can be filled.
    QTRY_VERIFY(QuilPopMenu::lastDesktopMenu());
    QCOMPARE(QuilPopMenu::lastDesktopMenu()->actions().size(), 4);
    QVERIFY(!isQuilMenuOpen());
    // Closed by hand, so that the native popup does not stay open into cleanup.
    QuilPopMenu::lastDesktopMenu()->close();
}

// The moc include that follows must come after both Q_OBJECT classes here, the gate with its
// signal and the test class.
QTEST_MAIN(TstGuiPopupMenu)
#include "tst_gui_popup_menu.moc"
