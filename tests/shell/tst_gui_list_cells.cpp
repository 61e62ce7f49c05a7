// Settings rows, switch rows, cards with dividers, the page bar with its back arrow and badge,
// and the empty state.
#include "foundation/app_theme.h"
#include "foundation/my_navigator.h"
#include "foundation/units.h"
#include "shell/components/avatar_image_loader.h"
#include "shell/components/card_box.h"
#include "shell/components/card_divider.h"
#include "shell/components/highlight_label.h"
#include "shell/components/hover_bg.h"
#include "shell/components/list_cell.h"
#include "shell/components/list_switch_cell.h"
#include "shell/components/no_data.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_font.h"
#include "shell/components/quil_navigation_bar.h"
#include "shell/components/quil_switch.h"
#include "support/test_util.h"

#include <QLabel>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>

namespace {
// Small grey text for the subtitle and trailing slots of a cell. It has no parent until a cell
// takes it.
QLabel *subtitle(const QString &t)
{
    auto *l = new QLabel(t);
    l->setFont(QuilFont::make(12));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(0xFF999999));
    l->setPalette(pal);
    return l;
}

// A page without a parent: the caller pushes it to a navigator or deletes it.
QWidget *greyPage()
{
    auto *page = new QWidget;
    // Without this a child widget leaves its background unpainted, and the palette colour set
    // below would not show once the page sits in a navigator.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, AppTheme::current().pageBackground);
    page->setPalette(pal);
    return page;
}

// A page as the router makes it: a bar on top of a body.
QWidget *barPage(const QString &title, int badge = 0)
{
    auto *page = greyPage();
    // The title goes on the page, not on the bar, and is set before the bar is made.
    page->setWindowTitle(title);
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    QuilNavigationBar::Options o;
    o.badgeCount = badge;
    // The bar is handed its page and built before the page is pushed, so whether a back arrow
    // belongs there can be settled only later. The stretch below keeps the bar at the top.
    col->addWidget(new QuilNavigationBar(page, o));
    col->addStretch();
    return page;
}
} // namespace

// Builds cells, cards, bars and the empty state one by one, and reads their parts through
// accessors rather than by comparing pictures; the grabs only record the look. The slots share no
// widgets, but the statics set in initTestCase hold for the whole run.
class TstGuiListCells : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QuilFont::installAppFont();
        MyNavigator::cupertinoDurationMs = 0;
        // Moves the pointer far from the test windows, so that no row starts out hovered and
        // changes a background check or a picture.
        QCursor::setPos(5000, 5000);
        HoverBg::releaseClearDelayMs = 10;
    }
    void leadingRule();
    void tapAndLongPress();
    void keywordHighlight();
    void bottomLine();
    void switchCell();
    void settingsCard();
    void navigationBarBack();
    void navigationBarOwnLeading();
    void noData();
};

void TstGuiListCells::leadingRule()
{
    ListCell plain(QStringLiteral("Plain"));
    QVERIFY(!plain.leading());
    // An icon widget wins over an icon path when both are set, and the cell must use that very
    // widget, hence the pointer comparison.
    ListCell::Options both;
    both.icon = new QLabel("I");
    both.iconPath = QStringLiteral("assets/images/search.png");
    ListCell withBoth(QStringLiteral("Both"), both);
    QCOMPARE(withBoth.leading(), both.icon);
    ListCell::Options path;
    path.iconPath = QStringLiteral("assets/images/search.png");
    ListCell withPath(QStringLiteral("Path"), path);
    QVERIFY(withPath.leading());
    // A path alone makes the cell build its own picture, 42 by 42 before scaling.
    QCOMPARE(withPath.leading()->size(), QSize(ri(42), ri(42)));
    QVERIFY(plain.arrow());
}

void TstGuiListCells::tapAndLongPress()
{
    int taps = 0;
    ListCell::Options o;
    o.onTap = [&] { ++taps; };
    ListCell cell(QStringLiteral("Tap me"), o);
    cell.resize(300, 60);
    cell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cell));
    QTest::mouseClick(cell.row(), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(taps, 1);
    // A long press never counts as a tap.
    QTest::mousePress(cell.row(), Qt::LeftButton, {}, QPoint(20, 20));
    // Waits 150 ms past the platform's hold interval. qWait keeps the event loop running, so the
    // long-press timer can fire; a plain sleep would block it.
    QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 150);
    QTest::mouseRelease(cell.row(), Qt::LeftButton, {}, QPoint(20, 20));
    // Still the single tap of the first click: the release after a hold added nothing.
    QCOMPARE(taps, 1);
}

void TstGuiListCells::keywordHighlight()
{
    ListCell::Options o;
    // The open bracket would make a broken regular expression if used as it is, so the keyword has
    // to be matched as literal text.
    o.keyword = QStringLiteral("(a");
    ListCell cell(QStringLiteral("x(ay (a"), o);
    const auto segs = cell.titleLabel()->shownSegments();
    QCOMPARE(segs.size(), 4); // "x", "(a", "y ", "(a"
    // Plain and highlighted parts alternate from "x" on. The title ends with a match, and no empty
    // part follows it.
    QVERIFY(!segs[0].highlight && segs[1].highlight && !segs[2].highlight && segs[3].highlight);
}

void TstGuiListCells::bottomLine()
{
    ListCell::Options o;
    o.bottomLineHeight = 20;
    ListCell spaced(QStringLiteral("Spaced"), o);
    QVERIFY(spaced.bottomSpace());
    QCOMPARE(spaced.bottomSpace()->height(), ri(20));
    // The height of 20 is still set in these options, so this checks that a given widget takes the
    // place of the blank space instead of being added to it.
    o.bottomLineWidget = new CardDivider;
    ListCell lined(QStringLiteral("Lined"), o);
    QVERIFY(!lined.bottomSpace());
    // Found as a child of the cell, and the same object that was passed in.
    QCOMPARE(lined.findChild<CardDivider *>(), o.bottomLineWidget);
}

void TstGuiListCells::switchCell()
{
    QList<bool> asked;
    ListSwitchCell *cell = nullptr;
    cell = new ListSwitchCell(
        QStringLiteral("New message alert"), false, [&](bool v) { asked << v; });
    cell->resize(320, 50);
    cell->show();
    QVERIFY(QTest::qWaitForWindowExposed(cell));
    QVERIFY(!cell->cell()->arrow());
    // No hover light on a switch row.
    QCOMPARE(cell->cell()->row()->currentBackground(), AppTheme::current().canvas);
    // A click only asks: the callback receives the wanted value, true, while the cell keeps false
    // until setValue is called.
    QTest::mouseClick(cell->toggle(), Qt::LeftButton);
    QCOMPARE(asked, QList<bool> { true });
    QCOMPARE(cell->value(), false); // the caller decides
    cell->setValue(true);
    // Polled, because the toggle may need some time to travel to its end position.
    QTRY_COMPARE(cell->toggle()->position(), 1.0);
    delete cell;
}

void TstGuiListCells::settingsCard()
{
    QWidget *page = greyPage();
    auto *col = new QVBoxLayout(page);
    // No side margins here, so any inset of the cards seen below comes from CardBox itself.
    col->setContentsMargins(0, 10, 0, 10);
    col->setSpacing(0);

    auto *rows = new QWidget;
    auto *rl = new QVBoxLayout(rows);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    ListCell::Options me;
    me.icon = new QuilAvatar({ { "name", QStringLiteral("林晓") } }, 40);
    me.subtitle = subtitle(QStringLiteral("ID: lin_xiao"));
    rl->addWidget(new ListCell(QStringLiteral("林晓 Lin Xiao"), me));
    // Dividers are separate widgets put between the rows by hand; none follows the last row.
    rl->addWidget(new CardDivider);
    ListCell::Options lang;
    lang.trailing = subtitle(QStringLiteral("简体中文"));
    rl->addWidget(new ListCell(QStringLiteral("Language"), lang));
    rl->addWidget(new CardDivider);
    rl->addWidget(new ListSwitchCell(QStringLiteral("New message alert"), true, [](bool) {}));
    rl->addWidget(new CardDivider);
    ListCell::Options search;
    // The sign occurs twice in the title, so the picture shows two highlights in one row.
    search.keyword = QStringLiteral("群");
    search.iconPath = QStringLiteral("assets/images/share_2.png");
    rl->addWidget(new ListCell(QStringLiteral("产品群 · 设计群"), search));
    auto *card = new CardBox(rows);
    col->addWidget(card);

    auto *rows2 = new QWidget;
    auto *rl2 = new QVBoxLayout(rows2);
    rl2->setContentsMargins(0, 0, 0, 0);
    auto *hovered = new ListCell(QStringLiteral("Devices (hovered)"));
    // Selection stands in for the hover light, since the real pointer is kept off the window.
    hovered->row()->setSelected(true);
    rl2->addWidget(hovered);
    ListCell::Options red;
    red.titleColor = QColor(0xFFE53935);
    red.goNext = false;
    rl2->addWidget(new ListCell(QStringLiteral("Log out"), red));
    col->addWidget(new CardBox(rows2));
    col->addStretch();
    page->resize(380, 460);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page));
    // The column adds nothing at the left, so the 30 must be the card's own inset.
    QCOMPARE(card->cardRect().left(), ri(30));
    TestUtil::grab(page, "list_settings_card");
    TestUtil::grabHiDpi(page, "list_settings_card");
    delete page;
}

void TstGuiListCells::navigationBarBack()
{
    MyNavigator nav;
    // Makes no page for any name: this test pushes ready-made widgets and does not need routes to
    // be built.
    nav.setRouteFactory([](const QString &) { return nullptr; });
    nav.resize(380, 200);
    nav.show();
    QVERIFY(QTest::qWaitForWindowExposed(&nav));
    QWidget *first = barPage(QStringLiteral("Settings"));
    nav.push(first, QStringLiteral("/pages/setting"), RouteTransition::none);
    auto *firstBar = first->findChild<QuilNavigationBar *>();
    // Wait until the bar is on screen before asking about the arrow, as the answer depends on the
    // page's place in the navigator. The first page has nothing below it, so it shows none.
    QTRY_VERIFY(firstBar->isVisible());
    QVERIFY(!firstBar->showsBack());

    QWidget *second = barPage(QStringLiteral("Chat info 聊天信息"), 100);
    nav.push(second, QStringLiteral("/pages/chat_info"), RouteTransition::none);
    auto *bar = second->findChild<QuilNavigationBar *>();
    QTRY_VERIFY(bar->isVisible());
    QVERIFY(bar->showsBack());
    // The count of 100 is cut to "99+", while 3 is shown as it is and 0 gives an empty text.
    QCOMPARE(bar->badgeText(), QStringLiteral("99+"));
    TestUtil::grab(second, "navigation_bar_back_badge");
    TestUtil::grabHiDpi(bar, "navigation_bar_back_badge");
    bar->setBadgeCount(3);
    QCOMPARE(bar->badgeText(), QStringLiteral("3"));
    bar->setBadgeCount(0);
    QCOMPARE(bar->badgeText(), QString());

    // Clicks near the corner rather than the default centre, so the button's area must reach out
    // to that point.
    QTest::mouseClick(bar->backButton(), Qt::LeftButton, {}, QPoint(8, 8));
    QTRY_COMPARE(nav.depth(), 1);
}

void TstGuiListCells::navigationBarOwnLeading()
{
    MyNavigator nav;
    nav.resize(380, 200);
    nav.show();
    // A page below would normally call for a back arrow, which makes its absence further down the
    // effect of the own leading widget.
    nav.push(greyPage(), QStringLiteral("/a"), RouteTransition::none);
    auto *page = greyPage();
    QuilNavigationBar::Options o;
    o.leading = new QLabel(QStringLiteral("Close"));
    // Set on purpose although it will not show: the badge goes with the back arrow, so with an own
    // leading widget the text stays empty.
    o.badgeCount = 5;
    o.trailing = new QLabel(QStringLiteral("Done"));
    auto *bar = new QuilNavigationBar(page, o);
    bar->setTitle(QStringLiteral("Edit"));
    nav.push(page, QStringLiteral("/b"), RouteTransition::none);
    QTRY_VERIFY(bar->isVisible());
    QVERIFY(!bar->backButton());
    QVERIFY(!bar->showsBack());
    QCOMPARE(bar->badgeText(), QString());
    // The page has no layout, so the bar gets its size by hand before the picture is taken.
    bar->resize(380, QuilNavigationBar::kHeight);
    TestUtil::grab(bar, "navigation_bar_own_leading");
}

void TstGuiListCells::noData()
{
    NoData empty(false);
    empty.resize(300, 260);
    empty.show();
    QVERIFY(QTest::qWaitForWindowExposed(&empty));
    QCOMPARE(empty.titleLabel()->text(), QStringLiteral("No data"));
    QVERIFY(empty.picture()->isVisible());
    // Both modes keep all three parts as widgets and only switch their visibility, so the
    // accessors can be used in either one.
    QVERIFY(!empty.spinner()->isVisible());
    TestUtil::grab(&empty, "no_data_empty");
    NoData loading(true);
    loading.resize(200, 80);
    loading.show();
    QVERIFY(QTest::qWaitForWindowExposed(&loading));
    QVERIFY(loading.spinner()->isVisible());
    QVERIFY(!loading.titleLabel()->isVisible());
    QVERIFY(!loading.picture()->isVisible());
    // Lets the spinner run for a moment before the picture is taken.
    QTest::qWait(300);
    TestUtil::grabHiDpi(&loading, "no_data_loading");
}

QTEST_MAIN(TstGuiListCells)
#include "tst_gui_list_cells.moc"
