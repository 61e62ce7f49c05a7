// The home shell: tab selection and badges, the right pane, the desktop header and the window
// buttons, over a fake window manager and a recording UI.
#include "app/app_wiring.h"
#include "chat/chat_list.h"
#include "chat/index_page.h"
#include "foundation/app_notifier.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/placeholder_page.h"
#include "messaging/badge_action.h"
#include "shell/add_menu.h"
#include "shell/bottom_nav_bar.h"
#include "shell/components/badge_value.h"
#include "shell/components/hover_bg.h"
#include "shell/components/list_cell.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_badge.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_menu_widget.h"
#include "shell/components/quil_pop_menu.h"
#include "shell/inner_page_widget.h"
#include "shell/pc_control_bar.h"
#include "shell/pc_page_header.h"
#include "shell/tab_page.h"
#include "shell/tab_page_mixin.h"
#include "support/fake_window_listener.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QStackedWidget>
#include <QtTest>

namespace {

// Counts the onShow() calls, so that tabPageMixin() can test the binding without building a whole
// shell.
class CountingTab : public QWidget, public TabPageMixin {
public:
    int shows = 0;

protected:
    void onShow() override { ++shows; }
};

// Turns a bubble into one comparable word. The null check comes first because a tab without a
// badge has no bubble, and the dot check comes before the count because a dot has a count too but
// does not show it. A count of 100 reads "99+".
QString badgeText(BadgeBubble *b)
{
    if (!b)
        return QStringLiteral("none");
    if (b->isDot())
        return QStringLiteral("dot");
    return BadgeValue::text(b->count());
}

void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

} // namespace

// The router, the global state and the page table are static and outlive each test, so init() puts
// them back to a known start and the tests build their shell afterwards. Changes then go in
// through the notifiers or through clicks, and the results are read from the shell, the fake
// window's log or the recorded popups and dialogs.
class TestTabPage : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingUi> ui;
    // Stands in for the window system: it logs the calls as text and holds the maximised flag,
    // which tests may also set before the shell exists.
    std::unique_ptr<FakeWindowListener> window;
    std::unique_ptr<QWidget> host;
    // Owned by the host widget, so it is valid only as long as the host is.
    TabPage *shell = nullptr;

    // Call it after the state a test wants at creation has been set. The host and the shell get
    // the same fixed size, so click positions and pictures come out alike in each test.
    TabPage *makeShell()
    {
        host = std::make_unique<QWidget>();
        host->resize(950, 680);
        shell = new TabPage(host.get());
        shell->resize(950, 680);
        host->show();
        return shell;
    }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("tab_page") + "/prefs.ini");
        // With no slide time a page change does not have to wait for an animation, which keeps the
        // polling checks short.
        MyNavigator::cupertinoDurationMs = 0;
        MyNavigator::fromBottomDurationMs = 0;
        ui = std::make_unique<RecordingUi>();
    }

    // Runs before each data row as well. The recording UI is kept for the whole class, so its old
    // dialogs and popups are cleared here; otherwise a test that expects one popup would count
    // those of the test before.
    void init()
    {
        window = std::make_unique<FakeWindowListener>();
        AppWiring::install();
        AppRouter::setUp();
        PcPageHeader::resetPages();
        AppRouter::tabPageName().set("index");
        AppRouter::pathList().clear();
        Global::appStatus().set(AppStatus::connecting);
        // Gives the shell a signed-in user: the header shows the "name" value, and closing the
        // window then hides it instead of ending the session.
        Global::userInfo().set({ { "username", "alice" }, { "name", "Alice" } });
        ui->dialogs.clear();
        ui->popups.clear();
    }

    void cleanup()
    {
        // An open menu is taken down first, while the widget it is anchored to still exists.
        hideQuilMenu();
        host.reset();
        // The shell went with its host, so the pointer is cleared before anything can use it.
        shell = nullptr;
        window.reset();
    }

    // A new shell sizes the window, builds the tray once, and shows Message in its column with
    // the right pane on its start page.
    void creation()
    {
        makeShell();
        QCOMPARE(window->traysMade(), 1);
        QVERIFY(window->log.contains("size 950x680"));
        QVERIFY(window->log.contains("minimum 800x600"));
        // Message and Contacts only: the "my" tab stays in the router's list but has no place in
        // the desktop's bar.
        QCOMPARE(shell->shownTabs().size(), 2);
        QCOMPARE(shell->shownTabs()[0].name, QStringLiteral("index"));
        QCOMPARE(shell->shownTabs()[1].name, QStringLiteral("contact"));
        QCOMPARE(shell->pageContainer()->currentWidget(), shell->pageOf("index"));
        // The picture ending in _1 marks the selected tab; the plain one next to it shows that
        // only one tab is lit.
        QCOMPARE(shell->tabBar()->iconShownAt(0), QStringLiteral("assets/images/chat_1.png"));
        QCOMPARE(shell->tabBar()->iconShownAt(1), QStringLiteral("assets/images/contact.png"));
        QCOMPARE(Global::innerNavigatorKey().data(), shell->innerPage()->navigator());
        QCOMPARE(shell->innerPage()->navigator()->routeNames(), QStringList { "/default" });
        QCOMPARE(shell->innerPage()->leftColumn()->width(), 275);
        QVERIFY(Global::homeShown);
        TestUtil::grab(host.get(), "tab_page");
        TestUtil::grabHiDpi(host.get(), "tab_page_hidpi");

        // A second shell (the next sign-in) keeps the tray it finds.
        host.reset();
        makeShell();
        QCOMPARE(window->traysMade(), 1);
    }

    void selectingTabs()
    {
        makeShell();
        click(shell->tabBar()->itemView(1));
        QCOMPARE(AppRouter::tabPageName().value(), QStringLiteral("contact"));
        QCOMPARE(shell->currentIndex(), 1);
        QCOMPARE(shell->pageContainer()->currentWidget(), shell->pageOf("contact"));
        QCOMPARE(shell->tabBar()->iconShownAt(1), QStringLiteral("assets/images/contact_1.png"));
        QCOMPARE(shell->tabBar()->iconShownAt(0), QStringLiteral("assets/images/chat.png"));

        // From elsewhere: the Message tab again, and "my", which the desktop does not show.
        AppRouter::tabPageName().set("index");
        QCOMPARE(shell->currentIndex(), 0);
        AppRouter::tabPageName().set("contact");
        QCOMPARE(shell->currentIndex(), 1);
        // A name without a tab in this bar sends the shell to the first tab, and the shell writes
        // "index" back to the router, so the two do not disagree about the current page.
        AppRouter::tabPageName().set("my");
        QCOMPARE(shell->currentIndex(), 0);
        QCOMPARE(AppRouter::tabPageName().value(), QStringLiteral("index"));
        QCOMPARE(shell->pageContainer()->currentWidget(), shell->pageOf("index"));
    }

    // A shell created while another tab is current starts on it.
    void startsOnCurrentTab()
    {
        AppRouter::tabPageName().set("contact");
        makeShell();
        QCOMPARE(shell->currentIndex(), 1);
        QCOMPARE(shell->pageContainer()->currentWidget(), shell->pageOf("contact"));
    }

    void shrinkingTabListSelectsFirst()
    {
        makeShell();
        // Taken while the page exists, so that its later deletion can be seen; a plain pointer
        // would not tell.
        QPointer<QWidget> contactPage = shell->pageOf("contact");
        click(shell->tabBar()->itemView(1));
        auto tabs = AppRouter::tabList().value();
        // Works on a copy. Listeners hear nothing until the shorter list is handed back through
        // set().
        tabs.removeIf([](const TabPageConfig &t) { return t.name == "contact"; });
        AppRouter::tabList().set(tabs);
        QCOMPARE(shell->shownTabs().size(), 1);
        QCOMPARE(shell->currentIndex(), 0);
        QCOMPARE(AppRouter::tabPageName().value(), QStringLiteral("index"));
        QCOMPARE(shell->pageContainer()->count(), 1);
        // Polled because the page may be deleted only once the event loop runs, while the
        // container has already let go of it.
        QTRY_VERIFY(!contactPage);
    }

    void badges_data()
    {
        QTest::addColumn<int>("chat");
        QTest::addColumn<int>("moment");
        QTest::addColumn<int>("friendNew");
        QTest::addColumn<QString>("messageBadge");
        QTest::addColumn<QString>("meBadge");
        QTest::newRow("nothing") << 0 << 0 << 0 << "none"
                                 << "none";
        QTest::newRow("99") << 99 << 0 << 0 << "99"
                            << "none";
        QTest::newRow("100") << 100 << 0 << 0 << "99+"
                             << "none";
        // On the Me button a friend-new flag alone shows as the number 1. The phone layout's tab
        // shows a dot for the same flag, as meTabItem() checks.
        QTest::newRow("friend new alone") << 0 << 0 << 1 << "none"
                                          << "1";
        // The Me button adds its two counters, 4 + 1 = 5, and the chat count of 3 stays on the
        // Message tab alone.
        QTest::newRow("likes and friend new") << 3 << 4 << 1 << "3"
                                              << "5";
    }

    // Badges drawn at creation and after every change of the tab list.
    void badges()
    {
        QFETCH(int, chat);
        QFETCH(int, moment);
        QFETCH(int, friendNew);
        QFETCH(QString, messageBadge);
        QFETCH(QString, meBadge);
        auto put = [&] {
            BadgeAction::put(chat, "chat", "index");
            BadgeAction::put(moment, "moment", "my");
            BadgeAction::put(friendNew, "moment_friend_new", "my");
        };
        // Set before the shell exists, so the first comparison tests what is drawn at creation;
        // the later calls test the updates.
        put();
        makeShell();
        QCOMPARE(badgeText(shell->tabBar()->badgeOf(0)), messageBadge);
        QCOMPARE(badgeText(shell->meBadge()->bubble()), meBadge);

        // With zeros the bubbles have to vanish instead of showing "0". Putting the counts in
        // again shows that a removed bubble can come back.
        BadgeAction::put(0, "chat", "index");
        BadgeAction::put(0, "moment", "my");
        BadgeAction::put(0, "moment_friend_new", "my");
        QCOMPARE(badgeText(shell->tabBar()->badgeOf(0)), QStringLiteral("none"));
        QCOMPARE(badgeText(shell->meBadge()->bubble()), QStringLiteral("none"));
        put();
        QCOMPARE(badgeText(shell->tabBar()->badgeOf(0)), messageBadge);
        QCOMPARE(badgeText(shell->meBadge()->bubble()), meBadge);
    }

    // The Me tab of a bar that shows it (the phone layout): the friend-new flag alone is a dot.
    void meTabItem()
    {
        TabPageConfig me { "my", {}, "Me", "assets/images/my.png", "assets/images/my_1.png",
            { { "moment", 0 }, { "moment_friend_new", 1 } } };
        BottomNavItem item = TabPage::navItemFor(me);
        // Likes 0 and friend-new 1 give a count of 1 without a number, that is, a dot, which also
        // sits lower than a number does: -2 against -10.
        QCOMPARE(item.badgeCount, 1);
        QVERIFY(!item.showNumber);
        QCOMPARE(item.badgeTop, -2.0);
        QCOMPARE(item.badgeLeft, 16.0);
        me.badges["moment"] = 2;
        item = TabPage::navItemFor(me);
        // Once there are likes, the number is theirs alone: 2 and not 2 + 1. The header's Me
        // button does add the flag.
        QCOMPARE(item.badgeCount, 2);
        QVERIFY(item.showNumber);
        QCOMPARE(item.badgeTop, -10.0);
    }

    void localeChangeRecomputesMeBadge()
    {
        makeShell();
        auto tabs = AppRouter::tabList().value();
        for (auto &t : tabs)
            if (t.name == "my")
                t.badges["moment"] = 7;
        // Written behind the notifier's back: only the locale change brings it in.
        const QSignalBlocker block(&AppRouter::tabList());
        AppRouter::tabList().set(tabs);
        QCOMPARE(shell->meBadgeCount(), 0);
        AppNotifier::notifyPageListeners();
        QCOMPARE(shell->meBadgeCount(), 7);
        QCOMPARE(badgeText(shell->meBadge()->bubble()), QStringLiteral("7"));
    }

    void meButtonOpensMePageInPane()
    {
        makeShell();
        click(shell->meButton());
        MyNavigator *pane = shell->innerPage()->navigator();
        // The page opens in the shell's right pane, not over the whole window, so it is the inner
        // navigator that is polled.
        QTRY_COMPARE(pane->topName(), QStringLiteral("/pages/my"));
        QWidget *page = pane->topPage();
        QVERIFY(page);
        QCOMPARE(QString::fromLatin1(page->metaObject()->className()), QStringLiteral("MyPage"));
    }

    void hidingTheTabBar()
    {
        makeShell();
        AppRouter::showBottomTabBar().set(false);
        // Asks whether the bar would show if the shell did, so the answer does not depend on the
        // state of the window around it.
        QVERIFY(!shell->tabBar()->isVisibleTo(shell));
        AppRouter::showBottomTabBar().set(true);
        QVERIFY(shell->tabBar()->isVisibleTo(shell));
    }

    void tabPageMixin()
    {
        CountingTab page;
        AppRouter::tabPageName().set("index");
        // Binding calls onShow() even though "index" is current. From then on only a change that
        // arrives at "contact" counts: leaving it adds nothing, and neither does setting the same
        // name again, so the total goes 1, 2, 2, 3 and stays at 3 after unbind().
        page.bind("contact");
        QCOMPARE(page.shows, 1); // at once, current or not
        AppRouter::tabPageName().set("contact");
        QCOMPARE(page.shows, 2);
        AppRouter::tabPageName().set("contact"); // no change
        QCOMPARE(page.shows, 2);
        AppRouter::tabPageName().set("index");
        AppRouter::tabPageName().set("contact");
        QCOMPARE(page.shows, 3);
        page.unbind();
        AppRouter::tabPageName().set("index");
        AppRouter::tabPageName().set("contact");
        QCOMPARE(page.shows, 3);
    }

    void messageTabListsChatTitles()
    {
        Global::chatList().set({});
        makeShell();
        auto *index = qobject_cast<IndexPage *>(shell->pageOf("index"));
        QVERIFY(index);
        ChatList *list = index->chatList();
        // Reads the titles through the model, the way a view does, so a list that took the data
        // but did not update its model would be caught.
        auto shownTitles = [list] {
            QStringList titles;
            for (int i = 0; i < list->model()->rowCount(); ++i)
                titles << list->model()->index(i, 0).data().toString();
            return titles;
        };
        QVERIFY(shownTitles().isEmpty());
        // One chat is with a user and one with a group; the id key in the map tells them apart and
        // later becomes the parameter of the chat's route.
        Global::chatList().set({ QVariantMap { { "title", "Bob" }, { "user_id", "2" } },
            QVariantMap { { "title", "Weekend hikers" }, { "group_id", "g1" } } });
        QCOMPARE(shownTitles(), (QStringList { "Bob", "Weekend hikers" }));
        TestUtil::grab(host.get(), "tab_page_with_chats");
        // A row opens its chat in the right pane.
        QCOMPARE(list->model()->rowCount(), 2);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
            list->visualRect(list->model()->index(1, 0)).center());
        // Compared by its start and then by the group id, because the route name carries query
        // parameters whose order and number do not matter here.
        QTRY_VERIFY(shell->innerPage()->navigator()->topName().startsWith("/pages/chat?"));
        QVERIFY(shell->innerPage()->navigator()->topName().contains("group_id=g1"));
        // init() does not reset the chat list, so it is emptied here for the tests that follow.
        Global::chatList().set({});
    }

    // ---- Header ----------------------------------------------------------------------------

    void statusPill_data()
    {
        QTest::addColumn<AppStatus>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("busy");
        // Only the two states that are still working show the loader. A failed store is final, so
        // its text stands without one.
        QTest::newRow("normal") << AppStatus::normal << "Online" << false;
        QTest::newRow("connecting") << AppStatus::connecting << "Connecting" << true;
        QTest::newRow("receiving") << AppStatus::receiving << "Refreshing" << true;
        QTest::newRow("store failed")
            << AppStatus::storeFailed << "Messages cannot be saved" << false;
    }

    void statusPill()
    {
        QFETCH(AppStatus, status);
        QFETCH(QString, text);
        QFETCH(bool, busy);
        makeShell();
        // For "connecting" this changes nothing, since init() already set it; that row shows what
        // the header picked up at creation.
        Global::appStatus().set(status);
        QCOMPARE(shell->header()->statusText(), text);
        QCOMPARE(shell->header()->statusBusy(), busy);
        auto *loader = shell->header()->findChild<QWidget *>("statusLoader");
        QVERIFY(loader);
        QCOMPARE(loader->isVisibleTo(shell->header()), busy);
        // The header lays itself out again for the new text before it is drawn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto *pill = shell->header()->findChild<QWidget *>("statusPill");
        QVERIFY(pill);
        // The pill has to grow with its text and still fit in its parent; "Messages cannot be
        // saved" is the longest of the four.
        QVERIFY(pill->parentWidget()->rect().contains(pill->geometry()));
        TestUtil::grab(shell->header(), QStringLiteral("status_pill_%1").arg(int(status)));
    }

    void userNameFollowsUserInfo()
    {
        makeShell();
        QCOMPARE(shell->header()->userName(), QStringLiteral("Alice"));
        // The user name stays the same and only the display name changes, so the header must read
        // "name" and follow the notifier.
        Global::userInfo().set({ { "username", "alice" }, { "name", "Alice Liddell" } });
        QCOMPARE(shell->header()->userName(), QStringLiteral("Alice Liddell"));
    }

    void clearPages()
    {
        makeShell();
        MyNavigator *pane = shell->innerPage()->navigator();
        // Pressed first with only the start page on the stack: that page is the root and must
        // survive, or the pane would be left empty.
        click(shell->header()->clearPagesButton());
        QCOMPARE(pane->routeNames(), QStringList { "/default" });
        AppRouter::navigateTo("/pages/settings");
        AppRouter::navigateTo("/pages/devices");
        // The start page and the two opened ones. Waiting for all three makes sure the second
        // press has something to clear.
        QTRY_COMPARE(pane->depth(), 3);
        click(shell->header()->clearPagesButton());
        QCOMPARE(pane->routeNames(), QStringList { "/default" });
    }

    void searchOpensPopup()
    {
        makeShell();
        click(shell->header()->searchField());
        QCOMPARE(ui->popups.size(), 1);
        QVERIFY(ui->popups[0].fullScreen);
        QCOMPARE(ui->popups[0].view->objectName(), QStringLiteral("SearchPagePopup"));
    }

    void maximiseToggles()
    {
        makeShell();
        PcPageHeader *header = shell->header();
        PcControlBar *bar = header->controlBar();
        QCOMPARE(bar->maximizeGlyph(), PcControlBar::Glyph::maximize);
        // The point lies on a bare part of the header; on a button or field the double click would
        // go to that widget instead.
        QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(300, 20));
        QVERIFY(window->wm().maximized);
        QVERIFY(header->controller()->isMaxWindow());
        QCOMPARE(bar->maximizeGlyph(), PcControlBar::Glyph::restore);
        QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(300, 20));
        QVERIFY(!window->wm().maximized);
        QCOMPARE(bar->maximizeGlyph(), PcControlBar::Glyph::maximize);

        // The buttons' own strip toggles the same way, without touching the shared flag.
        QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(2, bar->height() - 1));
        QVERIFY(window->wm().maximized);
        QCOMPARE(bar->maximizeGlyph(), PcControlBar::Glyph::restore);
        QVERIFY(!header->controller()->isMaxWindow());
        // The shared flag is still false while the window is maximised. The button has to go by
        // the window: going by the flag, it would maximise again instead of restoring.
        click(bar->maximizeButton());
        QVERIFY(!window->wm().maximized);
        QCOMPARE(bar->maximizeGlyph(), PcControlBar::Glyph::maximize);
    }

    void headerReadsMaximisedWindowAtCreation()
    {
        // Set before the shell is built, so no change is ever signalled and the header must ask
        // the window for its state.
        window->wm().maximized = true;
        makeShell();
        QVERIFY(shell->header()->controller()->isMaxWindow());
        QCOMPARE(shell->header()->controlBar()->maximizeGlyph(), PcControlBar::Glyph::restore);
    }

    void dragMovesWindow()
    {
        makeShell();
        PcPageHeader *header = shell->header();
        QTest::mousePress(header, Qt::LeftButton, {}, QPoint(300, 20));
        QTest::mouseMove(header, QPoint(340, 30));
        QTest::mouseRelease(header, Qt::LeftButton, {}, QPoint(340, 30));
        // One drag for the whole gesture: the window system takes over the movement, so a second
        // start would be wrong.
        QCOMPARE(window->log.count("drag"), 1);
        click(header); // a click alone moves nothing
        QCOMPARE(window->log.count("drag"), 1);
    }

    void windowButtons()
    {
        makeShell();
        PcControlBar *bar = shell->header()->controlBar();
        click(bar->minimizeButton());
        QVERIFY(window->log.contains("minimize"));
        // Hovering the close button turns its cross white.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(bar->closeButton(), &enter);
        QCOMPARE(bar->closeIconColor(), QColor(Qt::white));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(bar->closeButton(), &leave);
        QCOMPARE(bar->closeIconColor(), QColor(0xFF222222));
        // Signed in, close hides the window to the tray.
        window->log.clear();
        click(bar->closeButton());
        QCOMPARE(window->log, QStringList { "hide" });
    }

    void controllerListeners()
    {
        PcControlBarController c;
        QStringList calls;
        // The returned number is the key for removing this listener later; the second listener's
        // number is not kept, so "b" stays on to the end.
        const int a = c.addListener([&] { calls << "a"; });
        c.addListener([&] { calls << "b"; });
        c.setIsMaxWindow(false); // unchanged, still heard
        QCOMPARE(calls, (QStringList { "a", "b" }));
        c.removeListener(a);
        c.setIsMaxWindow(true);
        QCOMPARE(calls, (QStringList { "a", "b", "b" }));
        {
            PcControlBar bar(&c);
            // The listener "b" and the bar. The bar removes itself when destroyed at the end of
            // the block, which brings the count back to 1; a leftover listener would call into a
            // dead widget.
            QCOMPARE(c.listenerCount(), 2);
            // The flag was already true when the bar was made, so the bar has to read it at
            // creation and not wait for the next change.
            QVERIFY(bar.isMaximizedFlag());
            c.setIsMaxWindow(false);
            QCOMPARE(bar.maximizeGlyph(), PcControlBar::Glyph::maximize);
        }
        QCOMPARE(c.listenerCount(), 1);
    }

    // ---- User menu -------------------------------------------------------------------------

    void userMenuEntries()
    {
        makeShell();
        const auto &entries = shell->header()->menuEntries();
        QStringList titles;
        for (const auto &e : entries)
            titles << (dynamic_cast<QuilMenuSeparator *>(e.get()) ? "-" : e->title.value_or(""));
        QCOMPARE(titles,
            (QStringList { "My info", "-", "Create group chat", "Add friend", "-", "Logout" }));

        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        // The menu is placed by its anchor, so a click before the anchor exists could not open it.
        QTRY_VERIFY(shell->header()->userMenu()->hasAnchor());
        click(shell->header()->userMenu());
        QTRY_VERIFY(isQuilMenuOpen());
        auto *menu = qobject_cast<QuilMenuWidget *>(openQuilMenuView());
        QVERIFY(menu);
        QCOMPARE(menu->menu().shownPosition(), QuilMenuPosition::bottom);
        TestUtil::grab(host.get(), "tab_page_user_menu");
        const auto rows = menu->content()->findChildren<HoverBg *>();
        // Six entries less the two separators: only the ones that can be tapped get a hover row.
        QCOMPARE(rows.size(), 4);
        click(rows[0]);
        // The menu must be gone as soon as the tap returns, while the page it opens may arrive a
        // little later and is polled for.
        QVERIFY(!isQuilMenuOpen());
        QTRY_COMPARE(shell->innerPage()->navigator()->topName(), QStringLiteral("/pages/myinfo"));
    }

    void menusShowTheirEntriesEveryTime_data()
    {
        QTest::addColumn<bool>("header");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("avatar menu")
            << true
            << QStringList { "My info", "-", "Create group chat", "Add friend", "-", "Logout" };
        QTest::newRow("add menu") << false << QStringList { "Create group chat", "Add friend" };
    }

    // The entries are asked for at every opening; the first opening must not use them up.
    void menusShowTheirEntriesEveryTime()
    {
        QFETCH(bool, header);
        QFETCH(QStringList, titles);
        makeShell();
        QuilPopMenu *control = shell->header()->userMenu();
        if (!header) {
            // The plus menu is placed on the host by hand and belongs to it, so cleanup() frees it
            // with the shell.
            auto *plus = new AddMenu(host.get());
            plus->move(10, 10);
            plus->show();
            control = plus->popMenu();
        }
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        QTRY_VERIFY(control->hasAnchor());
        // Three openings, each closed without choosing anything. Entries that were moved out by
        // the first opening would leave the second one empty.
        for (int opening = 1; opening <= 3; ++opening) {
            click(control);
            QTRY_VERIFY(isQuilMenuOpen());
            auto *menu = qobject_cast<QuilMenuWidget *>(openQuilMenuView());
            QVERIFY(menu);
            QStringList shown;
            for (const auto &e : menu->menu().children)
                shown << (dynamic_cast<QuilMenuSeparator *>(e.get()) ? "-" : e->title.value_or(""));
            QCOMPARE(shown, titles);
            // Separators have no hover row: 6 - 2 = 4 for the avatar menu and 2 - 0 = 2 for the
            // plus menu.
            QCOMPARE(menu->content()->findChildren<HoverBg *>().size(),
                titles.size() - titles.count("-"));
            hideQuilMenu();
            QVERIFY(!isQuilMenuOpen());
        }
    }

    void logoutCancelled()
    {
        makeShell();
        // Calls the entry's handler without opening the menu, since only what the entry does is
        // tested here.
        entry("Logout")->onTap();
        QCOMPARE(ui->openDialogs().size(), 1);
        QCOMPARE(
            ui->topDialog()->message, QStringLiteral("Are you sure to exit the current account?"));
        ui->pressCancel();
        QVERIFY(ui->openDialogs().isEmpty());
        // Cancelling must leave the session and the tray as they were, so nothing may be torn down
        // before the answer.
        QVERIFY(Global::isLogin());
        QVERIFY(window->tray());
    }

    void addFriendOpensUserSearch()
    {
        makeShell();
        // From the header the search comes as a popup; the plus menu's entry of the same title
        // opens a page in the pane, as menusAfterLanguageChange() checks.
        entry("Add friend")->onTap();
        QCOMPARE(ui->popups.size(), 1);
        QCOMPARE(ui->popups[0].view->objectName(), QStringLiteral("SearchUserPagePopup"));
    }

    void createGroup_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::newRow("header cell") << true;
        QTest::newRow("chosen contacts") << false;
    }

    // The picker closes before the group is made, with no contacts or with the chosen ones.
    void createGroup()
    {
        QFETCH(bool, direct);
        QStringList events;
        std::function<void(QVariantList)> choose;
        QWidget *headerCell = nullptr;
        // A reference to the shared page table, so the replacements below take effect for the
        // shell. They capture locals of this test, and init() resets the table before the next
        // one.
        auto &pages = PcPageHeader::pages();
        // Replaces the contact picker: it keeps the header cell and the callback for the test to
        // use, and gives the cell to the page, which then owns it.
        pages.contactSelectPage = [&](QWidget *cell, std::function<void(QVariantList)> chosen) {
            headerCell = cell;
            choose = chosen;
            auto *page = new QWidget;
            cell->setParent(page);
            return page;
        };
        pages.createGroup = [&](QVariantList contacts) -> QCoro::Task<> {
            // Notes whether the picker was still open at the moment the group is made. The flag
            // prints as 0 or 1, so "open popups 0" means that it had closed first.
            events << QString("open popups %1").arg(ui->popups.last().open);
            events << QString("create with %1").arg(contacts.size());
            co_return;
        };
        makeShell();
        entry("Create group chat")->onTap();
        QCOMPARE(ui->popups.size(), 1);
        auto *cell = qobject_cast<ListCell *>(headerCell);
        QVERIFY(cell);
        QCOMPARE(cell->title(), QStringLiteral("Create a group chat directly"));
        if (direct)
            cell->options().onTap();
        else
            choose({ QVariantMap { { "user_id", "2" } }, QVariantMap { { "user_id", "3" } } });
        QCOMPARE(events,
            (QStringList { "open popups 0", QString("create with %1").arg(direct ? 0 : 2) }));
    }

    // The plus menu and the header's menu follow a language change at once.
    void menusAfterLanguageChange()
    {
        makeShell();
        AddMenu plus;
        // Entries without a title, such as separators, are left out. The menus are asked for their
        // entries again at each call, which is what shows whether they follow the language.
        auto titles = [](const QuilMenuEntries &entries) {
            QStringList out;
            for (const auto &e : entries)
                if (e->title)
                    out << *e->title;
            return out;
        };
        QCOMPARE(titles(plus.entries()), (QStringList { "Create group chat", "Add friend" }));
        AppNotifier::instance().setLocaleValue("zh_CN");
        QCOMPARE(titles(plus.entries()), (QStringList { "发起群聊", "添加朋友" }));
        QCOMPARE(titles(shell->header()->menuEntries()).first(), QStringLiteral("我的信息"));
        // The locale belongs to the whole program, so it goes back to English for the comparisons
        // here and for later tests.
        AppNotifier::instance().setLocaleValue("en_US");
        QCOMPARE(titles(plus.entries()), (QStringList { "Create group chat", "Add friend" }));
        QCOMPARE(titles(shell->header()->menuEntries()).first(), QStringLiteral("My info"));

        plus.entries()[1]->onTap();
        QTRY_COMPARE(
            shell->innerPage()->navigator()->topName(), QStringLiteral("/pages/add_friend"));
    }

private:
    // Finds an entry by its title in the current language and aborts if there is none, so callers
    // can use the result at once. The header keeps ownership, so the pointer should not be held
    // across a change of its entries.
    QuilMenuItem *entry(const QString &title)
    {
        for (const auto &e : shell->header()->menuEntries())
            if (e->title == title)
                return dynamic_cast<QuilMenuItem *>(e.get());
        qFatal("no menu entry");
    }
};

QTEST_MAIN(TestTabPage)
#include "tst_gui_tab_page.moc"
