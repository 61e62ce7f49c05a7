// The bar of the home tabs: one item per tab (icon, active icon, badge, and on a horizontal bar
// the title), with optional views before and after the items.
#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class AssetImage;
class BadgeBubble;
class QBoxLayout;
class QLabel;
class QScrollArea;

struct BottomNavItem {
    QString icon; // asset path
    QString activeIcon; // asset path
    QString title;
    int badgeCount = 0;
    bool showNumber = true; // false: a dot
    qreal badgeTop = -10; // from the icon's top-left corner, logical pixels
    qreal badgeLeft = 16;
    qreal iconSize = 29; // logical pixels

    bool operator==(const BottomNavItem &) const = default;
};

class BottomNavBar : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool vertical = false;
        int thickness = 60; // width of a vertical bar, height of a horizontal one
        int itemExtent = 60; // the item's length along the bar
        std::optional<QColor> backgroundColor; // none: the theme's bottom-bar background
        QWidget *leading = nullptr;
        QWidget *trailing = nullptr;
    };

    BottomNavBar(int currentIndex, const QList<BottomNavItem> &items,
        std::function<void(int)> onTap, const Options &options, QWidget *parent = nullptr);

    int currentIndex() const { return m_current; }
    const QList<BottomNavItem> &items() const { return m_items; }
    // Re-draws the items; views are made again only when the number of items changes.
    void setItems(int currentIndex, const QList<BottomNavItem> &items);
    // The item views, in order (tests click them and look at their badges).
    QWidget *itemView(int index) const;
    BadgeBubble *badgeOf(int index) const;
    QString iconShownAt(int index) const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    class ItemView;
    void rebuildViews();

    int m_current;
    QList<BottomNavItem> m_items;
    std::function<void(int)> m_onTap;
    Options m_options;
    QWidget *m_itemsHost = nullptr;
    QBoxLayout *m_itemsLayout = nullptr;
    QScrollArea *m_scroll = nullptr;
    QList<ItemView *> m_views;
};
