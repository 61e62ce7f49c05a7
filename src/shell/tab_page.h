// The home screen while a user is signed in: the vertical tab bar (Message, Contacts, and the Me
// button with the moments badge), the desktop header, and the split view with the current tab
// page on the left and the right pane beside it.
#pragma once

#include "foundation/tab_page_config.h"
#include "shell/bottom_nav_bar.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class InnerPageWidget;
class PcPageHeader;
class QStackedWidget;
class QuilBadge;
class QuilButtonWidget;

class TabPage : public QWidget {
    Q_OBJECT
public:
    // The tabs the desktop bar shows; "my" is the Me button at its foot instead.
    static const QStringList &desktopTabNames();
    static constexpr int kBarWidth = 65;
    static constexpr qreal kIconSize = 58; // r
    static constexpr qreal kItemExtent = 60; // r
    static constexpr qreal kMeButtonSize = 68; // r
    static constexpr qreal kBarSpacer = 50; // r
    static constexpr QRgb kBarBackground = 0xFFEEEEEE; // grey 200
    static constexpr QRgb kBarDivider = 0xFFE0E0E0; // grey 300

    explicit TabPage(QWidget *parent = nullptr);
    ~TabPage() override;

    // The tabs of AppRouter::tabList that this layout shows, in their order.
    static QList<TabPageConfig> getShowTabPages();
    // The bar item of a tab: its badge count, and for "my" the friend-new dot.
    static BottomNavItem navItemFor(const TabPageConfig &tab);
    // The Me button's count: every value of the "my" tab's badges.
    static int meBadgeCountOf(const QList<TabPageConfig> &tabs);

    int currentIndex() const { return m_currentIndex; }
    const QList<TabPageConfig> &shownTabs() const { return m_shownTabs; }
    int meBadgeCount() const { return m_meBadgeCount; }
    BottomNavBar *tabBar() const { return m_bar; }
    QuilBadge *meBadge() const { return m_meBadge; }
    QuilButtonWidget *meButton() const { return m_meButton; }
    QStackedWidget *pageContainer() const { return m_pages; }
    QWidget *pageOf(const QString &tabName) const { return m_pageByName.value(tabName); }
    PcPageHeader *header() const { return m_header; }
    InnerPageWidget *innerPage() const { return m_inner; }

    // A tap on the tab at `index`.
    void onItemTapped(int index);

private:
    void onPageNameChange();
    void changeToPage(const QString &name);
    void pageChanged(int index);
    void onChange();
    void syncPages();
    void rebuildBar();
    void sessionChanged();
    // Ends the push that brought the shell in, so it stands in place.
    void arrive();

    int m_currentIndex = 0;
    QList<TabPageConfig> m_shownTabs;
    int m_meBadgeCount = 0;
    int m_pageListenerId = 0;
    bool m_sessionEnded = false;

    QWidget *m_barHost = nullptr;
    BottomNavBar *m_bar = nullptr;
    QuilBadge *m_meBadge = nullptr;
    QuilButtonWidget *m_meButton = nullptr;
    QStackedWidget *m_pages = nullptr;
    QHash<QString, QPointer<QWidget>> m_pageByName;
    PcPageHeader *m_header = nullptr;
    InnerPageWidget *m_inner = nullptr;
    // The window whose painting waits for the shell to arrive; null once it paints again.
    QPointer<QWidget> m_heldWindow;
};
