/*
 * Builds the signed-in shell and keeps three records of the current tab in step: the router's tab
 * name, m_currentIndex and the page on top of the stack. A tap enters through onItemTapped, which
 * writes the router name first and then the index, the bar and the stack; a name set elsewhere
 * arrives at onPageNameChange and ends in the same method. A changed tab list goes through
 * onChange, which refreshes m_shownTabs before anything else, because bar items and stack pages
 * are addressed by position in it.
 */
#include "shell/tab_page.h"

#include "foundation/app_notifier.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/my_navigator.h"
#include "foundation/quil_sound.h"
#include "foundation/units.h"
#include "shell/app_window_listener.h"
#include "shell/components/asset_image.h"
#include "shell/components/quil_badge.h"
#include "shell/components/quil_button_widget.h"
#include "shell/inner_page_widget.h"
#include "shell/page_frame.h"
#include "shell/pc_page_header.h"

#include <QAbstractAnimation>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <utility>

namespace {
const QString kFriendNew = QStringLiteral("moment_friend_new");

// The bar's background with its lighter top border and the grey line on its right.
class BarHost : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The divider is painted over the fill in the last column: at a host width of 66 it stands
        // at x = 65.
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(TabPage::kBarBackground));
        p.fillRect(QRect(width() - 1, 0, 1, height()), QColor::fromRgba(TabPage::kBarDivider));
    }
};
} // namespace

const QStringList &TabPage::desktopTabNames()
{
    static const QStringList names { QStringLiteral("index"), QStringLiteral("contact") };
    return names;
}

QList<TabPageConfig> TabPage::getShowTabPages()
{
    QList<TabPageConfig> shown;
    for (const TabPageConfig &t : AppRouter::tabList().value())
        if (!Global::isPc() || desktopTabNames().contains(t.name))
            shown.append(t);
    return shown;
}

BottomNavItem TabPage::navItemFor(const TabPageConfig &tab)
{
    BottomNavItem item;
    item.icon = tab.icon;
    item.activeIcon = tab.activeIcon;
    item.title = lg(tab.title);
    item.iconSize = r(kIconSize);
    // The friend-new entry stays out of the number. Badges of 2 and a moment_friend_new of 3 give
    // a count of 2.
    int count = 0;
    for (auto it = tab.badges.cbegin(); it != tab.badges.cend(); ++it)
        if (it.key() != kFriendNew)
            count += it.value();
    const bool friendNew = tab.badges.value(kFriendNew) > 0;
    // With friend-new alone on "my", the count of 1 stands for the dot and not for a quantity, so
    // the number is switched off. As soon as another badge counts, the plain sum is used instead.
    if (tab.name == QLatin1String("my") && friendNew && count == 0) {
        count = 1;
        item.showNumber = false;
        item.badgeTop = r(-4);
        item.badgeLeft = r(32);
    }
    item.badgeCount = count;
    return item;
}

// Unlike navItemFor, this adds friend-new to the sum: 2 and a moment_friend_new of 3 give 5. It
// needs the full router list, since on the desktop "my" is filtered out of the shown tabs. Without
// a "my" tab the result is 0.
int TabPage::meBadgeCountOf(const QList<TabPageConfig> &tabs)
{
    for (const TabPageConfig &t : tabs) {
        if (t.name != QLatin1String("my"))
            continue;
        int sum = 0;
        for (int v : t.badges)
            sum += v;
        return sum;
    }
    return 0;
}

TabPage::TabPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tabPage"));
    m_shownTabs = getShowTabPages();
    const QString current = AppRouter::tabPageName().value();
    m_currentIndex = 0;
    // A router name that is not among the shown tabs leaves the index at 0.
    for (int i = 0; i < m_shownTabs.size(); ++i)
        if (m_shownTabs[i].name == current)
            m_currentIndex = i;

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The vertical tab bar.
    m_barHost = new BarHost(this);
    m_barHost->setObjectName(QStringLiteral("tabBarHost"));
    // The extra pixel is the divider's column; the right margin of 1 set below keeps the bar
    // itself off it.
    m_barHost->setFixedWidth(kBarWidth + 1);
    auto *barColumn = new QHBoxLayout(m_barHost);
    barColumn->setContentsMargins(0, 0, 1, 0);
    barColumn->setSpacing(0);

    auto *leading = new QWidget;
    leading->setFixedHeight(ri(kBarSpacer));
    auto *trailing = new QWidget;
    QVBoxLayout *trailingColumn = PageFrame::bareColumn(trailing);
    auto *meImage = new AssetImage(
        QStringLiteral("assets/images/my_1.png"), QSizeF(r(kMeButtonSize), r(kMeButtonSize)));
    m_meButton
        = new QuilButtonWidget(meImage, [] { AppRouter::navigateTo(QStringLiteral("/pages/my")); });
    m_meButton->setObjectName(QStringLiteral("meButton"));
    m_meButton->setRadius(8);
    m_meBadge = new QuilBadge(0, m_meButton);
    trailingColumn->addWidget(m_meBadge, 0, Qt::AlignHCenter);
    // The badge margin already stands below the button; the rest of the 50-unit spacer.
    trailingColumn->addSpacing(qMax(0, ri(kBarSpacer) - QuilBadge::kOverflow));

    BottomNavBar::Options options;
    options.vertical = true;
    options.thickness = kBarWidth;
    // Half the extent is rounded before it is doubled, so the same whole amount is added on both
    // sides of the icon. If ri left its values unchanged, this would be 58 + 2 * 30 = 118.
    options.itemExtent = ri(kIconSize) + 2 * ri(kItemExtent / 2);
    options.backgroundColor = QColor::fromRgba(kBarBackground);
    options.leading = leading;
    options.trailing = trailing;
    QList<BottomNavItem> items;
    for (const auto &t : m_shownTabs)
        items.append(navItemFor(t));
    m_bar = new BottomNavBar(
        m_currentIndex, items, [this](int i) { onItemTapped(i); }, options, m_barHost);
    barColumn->addWidget(m_bar);
    row->addWidget(m_barHost);

    // The header above the split view.
    auto *column = new QWidget(this);
    QVBoxLayout *columnLayout = PageFrame::bareColumn(column);
    m_header = new PcPageHeader(column);
    columnLayout->addWidget(m_header);
    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("tabPageContainer"));
    // The pages go in and the starting one is selected before currentChanged is connected, so this
    // set-up does not run pageChanged.
    syncPages();
    m_pages->setCurrentIndex(m_currentIndex);
    m_inner = new InnerPageWidget(m_pages, column);
    columnLayout->addWidget(m_inner, 1);
    row->addWidget(column, 1);
    connect(m_pages, &QStackedWidget::currentChanged, this, &TabPage::pageChanged);

    connect(&AppRouter::tabList(), &NotifierBase::changed, this, &TabPage::onChange);
    // This listener is a plain callback that Qt does not disconnect when the page dies, hence the
    // guarded pointer here and the removal by id in the destructor.
    QPointer<TabPage> self(this);
    m_pageListenerId = AppNotifier::addPageListener([self] {
        if (self)
            self->onChange();
    });
    connect(&AppRouter::tabPageName(), &NotifierBase::changed, this, &TabPage::onPageNameChange);
    auto showBar = [this] { m_barHost->setVisible(AppRouter::showBottomTabBar().value()); };
    connect(&AppRouter::showBottomTabBar(), &NotifierBase::changed, this, showBar);
    // The connection reports later changes only, so the present value is applied by hand.
    showBar();
    connect(&Global::userInfo(), &NotifierBase::changed, this, &TabPage::sessionChanged);

    m_meBadgeCount = meBadgeCountOf(AppRouter::tabList().value());
    m_meBadge->setCount(m_meBadgeCount);

    AppWindowListener &window = AppWindowListener::getInstance();
    window.initTray();
    // The window grows now, while the shell is still being pushed in over the sign-in page. No
    // frame may show that page in the larger window: painting waits until the shell has arrived
    // (its slide cut short), so the first frame at the new size is the shell.
    QWidget *native = window.windowManager().window();
    // Painting is held only if it was on and the window is visible; arrive() can then switch it
    // back on without overriding a hold set by someone else. Fakes have no native window.
    const bool holdPaint = native && native->isVisible() && native->updatesEnabled();
    if (holdPaint)
        native->setUpdatesEnabled(false);
    window.setDefaultWindowSize();
    if (holdPaint) {
        m_heldWindow = native;
        // Queued, so that it runs from the event loop and not inside this constructor. If the page
        // is deleted first, Qt drops the call and the destructor releases the window.
        QMetaObject::invokeMethod(this, &TabPage::arrive, Qt::QueuedConnection);
    }
}

void TabPage::arrive()
{
    // The navigator's running transition is this page's push: jump it to its end.
    if (MyNavigator *nav = MyNavigator::of(this)) {
        const auto running
            = nav->findChildren<QAbstractAnimation *>(QString(), Qt::FindDirectChildrenOnly);
        // Setting an animation to its total duration puts its end values in place. This has to
        // come before updates are enabled, or a half-way slide could be painted.
        for (QAbstractAnimation *a : running)
            if (a->state() == QAbstractAnimation::Running)
                a->setCurrentTime(a->totalDuration());
    }
    if (m_heldWindow)
        std::exchange(m_heldWindow, nullptr)->setUpdatesEnabled(true);
}

TabPage::~TabPage()
{
    // Reached with a held window only when arrive() never ran; without this the window would stay
    // unpainted.
    if (m_heldWindow)
        m_heldWindow->setUpdatesEnabled(true);
    AppNotifier::removePageListener(m_pageListenerId);
}

void TabPage::syncPages()
{
    // The stack holds exactly the shown tabs' pages, in order; a page lives as long as its tab.
    QHash<QString, QPointer<QWidget>> kept;
    for (int i = 0; i < m_shownTabs.size(); ++i) {
        const TabPageConfig &t = m_shownTabs[i];
        // The guarded pointer is null for a new tab and also for a page deleted elsewhere, so both
        // get a fresh page.
        QPointer<QWidget> page = m_pageByName.value(t.name);
        if (!page) {
            // A tab without a page factory gets an empty widget, which keeps stack positions equal
            // to m_shownTabs positions.
            page = t.page ? t.page() : new QWidget;
            page->setObjectName(
                page->objectName().isEmpty() ? t.name + QStringLiteral("Tab") : page->objectName());
        }
        kept.insert(t.name, page);
    }
    // Deletion waits for the event loop, since the list may have changed from within a dropped
    // page's own handler.
    for (auto it = m_pageByName.cbegin(); it != m_pageByName.cend(); ++it)
        if (it.value() && !kept.contains(it.key()))
            it.value()->deleteLater();
    // Emptying and refilling the stack moves its current index; unblocked, those signals would
    // reach pageChanged and overwrite the router's tab name.
    const QSignalBlocker block(m_pages);
    while (m_pages->count() > 0)
        m_pages->removeWidget(m_pages->widget(0));
    for (const auto &t : m_shownTabs)
        m_pages->addWidget(kept.value(t.name));
    m_pageByName = kept;
}

void TabPage::rebuildBar()
{
    QList<BottomNavItem> items;
    for (const auto &t : m_shownTabs)
        items.append(navItemFor(t));
    m_bar->setItems(m_currentIndex, items);
    m_meBadge->setCount(m_meBadgeCount);
}

void TabPage::onItemTapped(int index)
{
    QuilSound::shortVibrate();
    if (m_shownTabs.isEmpty())
        return;
    // The clamp needs a non-empty list, checked above. With two tabs, 5 becomes 1 and -3 becomes
    // 0.
    index = qBound(0, index, int(m_shownTabs.size()) - 1);
    // Listeners of the tab name run inside the next call and may delete this page, so no member is
    // touched afterwards until the guard is checked.
    QPointer<TabPage> self(this);
    // Only a real change notifies, so the re-entry through onPageNameChange settles at once.
    AppRouter::tabPageName().setIfChanged(m_shownTabs[index].name);
    if (!self)
        return;
    m_currentIndex = index;
    rebuildBar();
    m_pages->setCurrentIndex(index);
}

void TabPage::onPageNameChange()
{
    const QString name = AppRouter::tabPageName().value();
    // The index can lie past the end after the list shrank; that counts as a different tab.
    const bool same = m_currentIndex >= 0 && m_currentIndex < m_shownTabs.size()
        && m_shownTabs[m_currentIndex].name == name;
    if (!same)
        changeToPage(name);
}

// An unknown name falls back to the first tab, and onItemTapped then writes that tab's name to the
// router.
void TabPage::changeToPage(const QString &name)
{
    int index = 0;
    for (int i = 0; i < m_shownTabs.size(); ++i)
        if (m_shownTabs[i].name == name)
            index = i;
    onItemTapped(index);
}

void TabPage::pageChanged(int index)
{
    // QStackedWidget reports -1 when it has no page left.
    if (index < 0 || index >= m_shownTabs.size())
        return;
    AppRouter::tabPageName().setIfChanged(m_shownTabs[index].name);
    m_currentIndex = index;
    rebuildBar();
}

void TabPage::onChange()
{
    m_shownTabs = getShowTabPages();
    syncPages();
    if (m_currentIndex >= m_shownTabs.size()) {
        onItemTapped(0);
    } else {
        // syncPages leaves the first page current, so the old index is put back. It has not
        // changed for the router, hence no signal.
        const QSignalBlocker block(m_pages);
        m_pages->setCurrentIndex(m_currentIndex);
    }
    // The new sum must be stored before rebuildBar, which copies it to the Me badge; the rebuild
    // inside onItemTapped still used the old one.
    m_meBadgeCount = meBadgeCountOf(AppRouter::tabList().value());
    rebuildBar();
}

// The user info can change again after the sign-out, so the flag lets the window be resized only
// once.
void TabPage::sessionChanged()
{
    // The session ended under the shell: the sign-in page comes next, at its own size.
    if (m_sessionEnded || Global::isLogin())
        return;
    m_sessionEnded = true;
    AppWindowListener::getInstance().setLoginWindowSize();
}
