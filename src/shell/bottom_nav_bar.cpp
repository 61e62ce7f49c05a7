/*
 * Builds a row or column of tab views from a list of items and reports taps through a callback. A
 * tap does not move the selection: the view only passes on its index, and the highlight changes
 * when setItems() is called. setItems() pushes the new data into the existing views through
 * apply(), or goes through rebuildViews() when the number of items differs. m_items and m_views
 * thus keep the same length and order, and a view's index is its place in both.
 */
#include "shell/bottom_nav_bar.h"

#include "foundation/app_theme.h"
#include "shell/components/asset_image.h"
#include "shell/components/quil_badge.h"
#include "shell/components/quil_font.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

// One tab: the icon with its badge, and below it the title on a horizontal bar.
class BottomNavBar::ItemView : public QWidget {
public:
    static constexpr int kHoverInset = 4;

    // The children are placed by hand in place(), not by a layout, so the badge can overlap the
    // icon. m_title stays null on a vertical bar, and the other methods test it instead of reading
    // the options again.
    ItemView(BottomNavBar *bar, int index)
        : QWidget(nullptr)
        , m_bar(bar)
        , m_index(index)
        , m_icon(new AssetImage(QString(), QSizeF(29, 29), this))
        , m_badge(new BadgeBubble(0, false, this))
    {
        setObjectName(QStringLiteral("tabItem%1").arg(index));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        if (!bar->m_options.vertical) {
            m_title = new QLabel(this);
            m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }

    // The icon size and the title font are set before place() is called, because place() measures
    // both.
    void apply(const BottomNavItem &item, bool selected)
    {
        m_item = item;
        m_selected = selected;
        m_icon->setAssetPath(selected ? item.activeIcon : item.icon);
        m_icon->setFixedSize(qCeil(item.iconSize), qCeil(item.iconSize));
        if (item.badgeCount >= 1) {
            m_badge->setCount(item.badgeCount, !item.showNumber);
            m_badge->show();
        } else {
            m_badge->hide();
        }
        if (m_title) {
            const AppTheme &t = AppTheme::current();
            m_title->setText(item.title);
            m_title->setFont(QuilFont::make(12));
            QPalette pal = m_title->palette();
            pal.setColor(
                QPalette::WindowText, selected ? t.bottomNavSelected : t.bottomNavUnselected);
            m_title->setPalette(pal);
        }
        place();
        update();
    }

    QString shownIcon() const { return m_icon->assetPath(); }
    // isVisibleTo() tells whether the badge would show if this item were shown, so the answer
    // holds even while the bar is hidden.
    BadgeBubble *badge() const { return m_badge->isVisibleTo(this) ? m_badge : nullptr; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    void enterEvent(QEnterEvent *) override
    {
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hovered = false;
        m_pressed = false;
        update();
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        m_pressed = true;
        update();
    }
    // The item keeps receiving the mouse while the button is held, so a release can arrive from
    // outside its rectangle; that one is no tap. Clearing m_pressed first means each press gives
    // at most one tap.
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton || !m_pressed)
            return;
        m_pressed = false;
        update();
        if (rect().contains(e->position().toPoint()) && m_bar->m_onTap)
            m_bar->m_onTap(m_index);
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!m_hovered && !m_pressed)
            return;
        // A soft rounded light behind the icon while the pointer is over it.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, m_pressed ? 26 : 14));
        const QRectF icon = QRectF(m_icon->geometry());
        const QRectF light = icon.adjusted(-7, -7, 7, 7);
        p.drawRoundedRect(light, 9, 9);
    }

private:
    // Centres the icon, or the icon, a 2 px gap and the title as one block, then hangs the badge
    // from the icon's top-left corner. In a 60 by 60 item without a title, a 29 px icon lands at
    // (15, 15), and the default offsets put the badge at (31, 5).
    void place()
    {
        const int s = m_icon->width();
        int x = (width() - s) / 2;
        int y = (height() - s) / 2;
        if (m_title) {
            const int titleH = QFontMetrics(m_title->font()).height();
            // Height 60, icon 29 and title height 15 leave 14, so y is 7 and the title starts at
            // 38.
            y = (height() - s - 2 - titleH) / 2;
            m_title->setGeometry(0, y + s + 2, width(), titleH);
        }
        m_icon->move(x, y);
        m_badge->move(qRound(x + m_item.badgeLeft), qRound(y + m_item.badgeTop));
        m_badge->raise();
    }

    BottomNavBar *m_bar;
    int m_index;
    AssetImage *m_icon;
    BadgeBubble *m_badge;
    QLabel *m_title = nullptr;
    BottomNavItem m_item;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_pressed = false;
};

BottomNavBar::BottomNavBar(int currentIndex, const QList<BottomNavItem> &items,
    std::function<void(int)> onTap, const Options &options, QWidget *parent)
    : QWidget(parent)
    , m_current(currentIndex)
    , m_items(items)
    , m_onTap(std::move(onTap))
    , m_options(options)
{
    setObjectName(QStringLiteral("bottomNavBar"));
    const auto dir = options.vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    auto *outer = new QBoxLayout(dir, this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (options.vertical)
        setFixedWidth(options.thickness);
    else
        setFixedHeight(options.thickness);

    if (options.leading)
        outer->addWidget(options.leading);

    // Created without a parent; the scroll area or setParent() below takes ownership.
    m_itemsHost = new QWidget;
    m_itemsHost->setAttribute(Qt::WA_TranslucentBackground);
    m_itemsLayout = new QBoxLayout(dir, m_itemsHost);
    m_itemsLayout->setContentsMargins(0, 0, 0, 0);
    m_itemsLayout->setSpacing(0);
    if (options.vertical) {
        // The items scroll when they do not fit, and stop at their ends.
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_scroll->setStyleSheet(QStringLiteral("background: transparent;"));
        m_scroll->setWidget(m_itemsHost);
        outer->addWidget(m_scroll, 1);
    } else {
        m_itemsHost->setParent(this);
        outer->addWidget(m_itemsHost, 1);
    }

    if (options.trailing)
        outer->addWidget(options.trailing, 0, Qt::AlignHCenter);
    rebuildViews();
}

void BottomNavBar::setItems(int currentIndex, const QList<BottomNavItem> &items)
{
    m_current = currentIndex;
    const bool sameCount = items.size() == m_items.size();
    m_items = items;
    if (!sameCount) {
        rebuildViews();
        return;
    }
    // The counts match here, so an index valid in m_views is valid in m_items. A current index
    // outside the range selects no item.
    for (int i = 0; i < m_views.size(); ++i)
        m_views[i]->apply(m_items[i], i == m_current);
}

void BottomNavBar::rebuildViews()
{
    // Deleting the views also takes their entries out of the layout. The loop removes what is
    // left, the stretch of a vertical bar; otherwise each rebuild would add another one.
    qDeleteAll(m_views);
    m_views.clear();
    while (QLayoutItem *item = m_itemsLayout->takeAt(0))
        delete item;
    for (int i = 0; i < m_items.size(); ++i) {
        auto *view = new ItemView(this, i);
        if (m_options.vertical) {
            view->setFixedSize(m_options.thickness, m_options.itemExtent);
            m_itemsLayout->addWidget(view);
        } else {
            view->setFixedHeight(m_options.thickness);
            // Equal stretch factors share the width: four tabs on a 360 px bar get 90 px each.
            m_itemsLayout->addWidget(view, 1);
        }
        view->apply(m_items[i], i == m_current);
        m_views.append(view);
    }
    // The stretch takes the spare length, so three items of 60 px in a 400 px view stay at the top
    // with 220 px below them.
    if (m_options.vertical)
        m_itemsLayout->addStretch(1);
}

QWidget *BottomNavBar::itemView(int index) const
{
    return index >= 0 && index < m_views.size() ? m_views[index] : nullptr;
}

BadgeBubble *BottomNavBar::badgeOf(int index) const
{
    return index >= 0 && index < m_views.size() ? m_views[index]->badge() : nullptr;
}

QString BottomNavBar::iconShownAt(int index) const
{
    return index >= 0 && index < m_views.size() ? m_views[index]->shownIcon() : QString();
}

void BottomNavBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Read at each paint, so a theme change reaches the background with a repaint, while title
    // colours wait for the next apply().
    const QColor bg = m_options.backgroundColor.value_or(AppTheme::current().bottomNavBackground);
    p.fillRect(rect(), bg);
    // The 1 px top border in a lighter grey.
    p.fillRect(QRect(0, 0, width(), 1), QColor(0xFFF5F5F5));
}
