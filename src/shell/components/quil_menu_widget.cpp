/*
 * Builds, places, paints and closes the popup bubble. showQuilMenuWidget() puts a view into an
 * overlay that covers the window; the view's relayout() measures its entries, asks
 * QuilMenuPositionInfo for the place and leaves the body's rectangle in s_menuRect, which the
 * overlay's event filter uses to tell a press inside from one outside. A tap on an entry, an
 * outside press or Escape ends in hideQuilMenu(), which clears menuEntry() at once and leaves the
 * overlay to be deleted later. Both s_menuRect and menuEntry() are shared by the whole process.
 */
#include "shell/components/quil_menu_widget.h"

#include "shell/components/asset_icon.h"
#include "shell/components/hover_bg.h"
#include "shell/components/quil_font.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

// The body of the view laid out last, in the coordinates of that view's parent. Each relayout()
// overwrites it.
QRectF s_menuRect;

// One entry of a menu: white at rest, grey 100 under the pointer; its text colour follows the
// pointer too.
class MenuEntry : public HoverBg {
public:
    MenuEntry(const QuilMenu &menu, const QuilMenuElementPtr &element, QWidget *parent)
        : HoverBg(nullptr, {}, parent)
        , m_rest(menu.restTextColor())
        , m_hover(menu.hoverColor())
        , m_current(m_rest)
    {
        setColor(QColor::fromRgba(kDefaultMenuBackgroundColor));
        setHighlightColor(QColor::fromRgba(kDefaultMenuHoverBackgroundColor));
        auto onTap = element->onTap;
        setOnTap([onTap] {
            if (onTap)
                onTap();
            // Also runs for an entry without a handler. The overlay is deleted through the event
            // loop, so this entry is still alive while its own tap handler returns.
            hideQuilMenu();
        });
    }

    QColor textColor() const { return m_current; }

protected:
    void enterEvent(QEnterEvent *e) override
    {
        HoverBg::enterEvent(e);
        setTextColor(m_hover);
    }
    void leaveEvent(QEvent *e) override
    {
        HoverBg::leaveEvent(e);
        setTextColor(m_rest);
    }

private:
    void setTextColor(const QColor &c)
    {
        if (m_current == c)
            return;
        m_current = c;
        update();
        // The glyph and the title read textColor() only while painting, so they need a repaint
        // when it changes.
        for (QWidget *w : findChildren<QWidget *>())
            w->update();
    }

    // m_rest must stay ahead of m_current: members are initialised in declaration order, and the
    // constructor copies m_rest into m_current.
    QColor m_rest, m_hover, m_current;
};

// The glyph of an entry in its current text colour, or "?" when the entry has none.
class MenuGlyph : public QWidget {
public:
    MenuGlyph(MenuEntry *entry, const QString &icon, qreal size, QWidget *parent)
        : QWidget(parent)
        , m_entry(entry)
        , m_icon(icon)
        , m_size(size)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(qCeil(size), qCeil(size));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRectF box((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
        if (!m_icon.isEmpty() && AssetIcon::paintTinted(p, box, m_icon, m_entry->textColor()))
            return;
        p.setPen(m_entry->textColor());
        p.setFont(QuilFont::make(m_size * 0.9, QFont::Bold));
        p.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
    }

private:
    MenuEntry *m_entry;
    QString m_icon;
    qreal m_size;
};

// An entry's title in its current text colour; in a horizontal menu it shrinks to fit.
class MenuTitle : public QWidget {
public:
    MenuTitle(MenuEntry *entry, const QString &title, qreal fontSize, bool fit, QWidget *parent)
        : QWidget(parent)
        , m_entry(entry)
        , m_title(title)
        , m_font(QuilFont::make(fontSize))
        , m_fit(fit)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const QFontMetricsF fm(m_font);
        m_natural = QSizeF(fm.horizontalAdvance(m_title), fm.height());
        // With fit on, the layout disregards the text's width and paintEvent() scales the title to
        // what the column offers. With it off, the full width is also the minimum, so a long title
        // widens the vertical menu instead.
        setSizePolicy(fit ? QSizePolicy::Ignored : QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        return { qCeil(m_natural.width()), qCeil(m_natural.height()) };
    }
    QSize minimumSizeHint() const override
    {
        return m_fit ? QSize(0, qCeil(m_natural.height())) : sizeHint();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(m_entry->textColor());
        p.setFont(m_font);
        if (!m_fit) {
            p.drawText(
                QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
            return;
        }
        // Shrinks but never enlarges. An item 100 wide with 10 of padding on each side leaves 80,
        // so a title 120 wide is drawn at 80 / 120, about 0.67. Moving the origin to the centre
        // before scaling keeps the text centred.
        const qreal scale = m_natural.width() > width() ? width() / m_natural.width() : 1.0;
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(scale, scale);
        p.drawText(QRectF(-m_natural.width() / 2, -m_natural.height() / 2, m_natural.width(),
                       m_natural.height()),
            Qt::AlignCenter | Qt::TextSingleLine, m_title);
    }

private:
    MenuEntry *m_entry;
    QString m_title;
    QFont m_font;
    bool m_fit;
    QSizeF m_natural;
};

// The parent takes ownership of a built view. A builder that returns null falls back to the glyph,
// so the caller gets a widget either way.
QWidget *iconView(
    const QuilMenu &menu, const QuilMenuElementPtr &element, MenuEntry *entry, QWidget *parent)
{
    if (element->image) {
        if (QWidget *w = element->image()) {
            w->setParent(parent);
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
            return w;
        }
    }
    return new MenuGlyph(entry, element->icon, menu.iconSize, parent);
}

QMargins toMargins(const QMarginsF &m)
{
    return m.toMargins();
}

QMarginsF itemPadding(const QuilMenuElementPtr &element, const QMarginsF &fallback)
{
    if (auto *item = dynamic_cast<QuilMenuItem *>(element.get()); item && item->padding)
        return *item->padding;
    return fallback;
}

MenuEntry *verticalItem(const QuilMenu &menu, const QuilMenuElementPtr &element, QWidget *parent)
{
    auto *entry = new MenuEntry(menu, element, parent);
    auto *row = new QWidget(entry);
    // Qt extends this to the row's children, so hover and presses reach the entry behind them.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(toMargins(itemPadding(element, QMarginsF(20, 10, 20, 10))));
    layout->setSpacing(10);
    layout->addWidget(iconView(menu, element, entry, row), 0, Qt::AlignVCenter);
    if (element->title)
        layout->addWidget(new MenuTitle(entry, *element->title, menu.fontSize, false, row), 1);
    entry->setChild(row);
    return entry;
}

MenuEntry *horizontalItem(const QuilMenu &menu, const QuilMenuElementPtr &element, QWidget *parent)
{
    auto *entry = new MenuEntry(menu, element, parent);
    auto *col = new QWidget(entry);
    col->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(col);
    layout->setContentsMargins(toMargins(itemPadding(element, QMarginsF(10, 10, 10, 10))));
    layout->setSpacing(10);
    layout->addWidget(iconView(menu, element, entry, col), 0, Qt::AlignHCenter);
    if (element->title)
        layout->addWidget(new MenuTitle(entry, *element->title, menu.fontSize, true, col));
    entry->setChild(col);
    return entry;
}

// A rule between entries: a titled divider, a line across a vertical menu, or a bar between
// the entries of a horizontal menu (a rule across it when it is wider than high).
class MenuSeparatorView : public QWidget {
public:
    MenuSeparatorView(const QuilMenuSeparator &sep, QuilMenuType type, QWidget *parent)
        : QWidget(parent)
        , m_sep(sep)
        , m_type(type)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (m_type == QuilMenuType::vertical && titled())
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        else if (m_type == QuilMenuType::vertical && !m_sep.width)
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        else
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    bool titled() const { return m_sep.title && !m_sep.title->isEmpty(); }
    QFont titleFont() const { return QuilFont::make(14); }

    // Horizontal menus: a rule across the menu keeps 5 above and below, a bar 10 at its sides.
    bool isRule() const { return m_sep.width && m_sep.height && *m_sep.width > *m_sep.height; }
    // Includes the gaps that paintEvent() leaves, so the two must change together. A bar with
    // nothing set is 1 by 20 and takes 21 by 20; an untitled line in a vertical menu is 1 high and
    // takes 11. The width of 0 there means the line does not widen the menu; the size policy
    // stretches it.
    QSizeF extent() const
    {
        if (m_type == QuilMenuType::horizontal) {
            const qreal w = m_sep.width.value_or(1), h = m_sep.height.value_or(20);
            return isRule() ? QSizeF(w, h + 10) : QSizeF(w + 20, h);
        }
        if (titled()) {
            const QFontMetricsF fm(titleFont());
            return { fm.horizontalAdvance(*m_sep.title) + 20, fm.height() + 10 };
        }
        return { m_sep.width.value_or(0), m_sep.height.value_or(1) + 10 };
    }

    QSize sizeHint() const override
    {
        return { qCeil(extent().width()), qCeil(extent().height()) };
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor line = m_sep.color.value_or(QColor::fromRgba(kDefaultMenuBorderColor));
        if (m_type == QuilMenuType::horizontal) {
            const qreal w = m_sep.width.value_or(1), h = m_sep.height.value_or(20);
            const QRectF r = isRule() ? QRectF((width() - w) / 2, 5, w, h)
                                      : QRectF(10, (height() - h) / 2, w, h);
            p.fillRect(r, line);
            return;
        }
        if (titled()) {
            const QFontMetricsF fm(titleFont());
            // In a view 200 wide with a text of 60, tw is 80 and side is 60: one line runs from 0
            // to 60, the title is centred between 60 and 140, and the other line runs from 140 to
            // 200.
            const qreal tw = fm.horizontalAdvance(*m_sep.title) + 20;
            const qreal side = qMax<qreal>(0, (width() - tw) / 2);
            const qreal h = m_sep.height.value_or(1);
            const qreal y = height() / 2.0 - h / 2;
            const QColor titled = m_sep.color.value_or(QColor::fromRgba(0xFF9E9E9E));
            p.fillRect(QRectF(0, y, side, h),
                m_sep.color.value_or(QColor::fromRgba(kDefaultMenuBorderColor)));
            p.fillRect(QRectF(side + tw, y, side, h),
                m_sep.color.value_or(QColor::fromRgba(kDefaultMenuBorderColor)));
            p.setPen(titled);
            p.setFont(titleFont());
            p.drawText(
                QRectF(side, 0, tw, height()), Qt::AlignCenter | Qt::TextSingleLine, *m_sep.title);
            return;
        }
        const qreal w = m_sep.width.value_or(width());
        const qreal h = m_sep.height.value_or(1);
        p.fillRect(QRectF((width() - w) / 2, 5, w, h), line);
    }

private:
    QuilMenuSeparator m_sep;
    QuilMenuType m_type;
};

// Entries wrapped into rows no wider than the menu's maxWidth, each row's entries centred across
// its height. Widths are kept fractional and only the edges are rounded, so five entries of
// 62.5 px fill a 312.5 px row exactly.
class HorizontalBody : public QWidget {
public:
    HorizontalBody(const QuilMenu &menu, QWidget *parent)
        : QWidget(parent)
        , m_maxWidth(menu.maxWidth)
    {
        for (const QuilMenuElementPtr &e : menu.children) {
            if (auto *sep = dynamic_cast<QuilMenuSeparator *>(e.get())) {
                auto *view = new MenuSeparatorView(*sep, QuilMenuType::horizontal, this);
                // Keeps the exact width, as sizeHint() would round it up.
                m_items.append({ view, view->extent().width() });
            } else {
                m_items.append({ horizontalItem(menu, e, this), menu.itemWidth });
            }
        }
        // sizeHint() returns m_size, which arrange() fills, so this has to run before the
        // surrounding layout asks for it.
        arrange();
    }

    QSize sizeHint() const override { return { qCeil(m_size.width()), qCeil(m_size.height()) }; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *) override { arrange(); }

private:
    void arrange()
    {
        QList<QSizeF> sizes;
        for (const auto &it : m_items)
            sizes.append(QSizeF(it.width, it.view->sizeHint().height()));
        const QList<QRectF> rects = QuilMenuWidget::horizontalFlow(sizes, m_maxWidth, &m_size);
        for (int i = 0; i < m_items.size(); ++i) {
            const QRectF &r = rects[i];
            // Rounding edges instead of widths leaves no gap or overlap between neighbours. Five
            // entries of 62.5 get edges at 0, 63, 125, 188, 250 and 313, so their widths alternate
            // between 63 and 62.
            const QPoint tl(qRound(r.left()), qRound(r.top()));
            const QPoint br(qRound(r.right()), qRound(r.bottom()));
            m_items[i].view->setGeometry(QRect(tl, QSize(br.x() - tl.x(), br.y() - tl.y())));
        }
    }

private:
    struct Item {
        QWidget *view;
        qreal width;
    };
    QList<Item> m_items;
    qreal m_maxWidth;
    QSizeF m_size;
};

class QuilMenuOverlay;
QPointer<QuilMenuOverlay> &menuEntry();

// The overlay over the window that holds the open menu view.
class QuilMenuOverlay : public QWidget {
public:
    QuilMenuOverlay(QWidget *root, QWidget *view, bool barrier)
        : QWidget(root)
        , m_root(root)
        , m_view(view)
        , m_barrier(barrier)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(root->rect());
        // The view becomes a child and is destroyed with the overlay. It fills the overlay from
        // the origin, so both share one coordinate system.
        view->setParent(this);
        view->setGeometry(rect());
        root->installEventFilter(this);
        // The application-wide filter sees presses and keys whichever widget they go to; a handler
        // on the overlay alone would miss those aimed elsewhere.
        qApp->installEventFilter(this);
        if (!m_barrier)
            updateMask();
    }

    ~QuilMenuOverlay() override { qApp->removeEventFilter(this); }

    QWidget *view() const { return m_view; }

    void updateMask()
    {
        if (m_barrier)
            return;
        // Only the bubble takes the pointer; every other press reaches the page below.
        auto *menu = qobject_cast<QuilMenuWidget *>(m_view);
        const QRectF body = menu ? menu->bodyRect().translated(menu->pos()) : s_menuRect;
        // A mask clips painting as well as input, so it must leave room for the arrow, 10 long,
        // plus 2. A body of 200 by 80 at (100, 50) gives a mask of 224 by 104 at (88, 38).
        const qreal m = QuilMenuPositionInfo::kArrowHeight + 2;
        setMask(QRegion(body.adjusted(-m, -m, m, m).toAlignedRect()));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == m_root && e->type() == QEvent::Resize) {
            setGeometry(m_root->rect());
            m_view->setGeometry(rect());
            updateMask();
            return false;
        }
        // A closed overlay waiting for deletion must not close the menu opened after it.
        if (menuEntry() != this)
            return false;
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
            const auto *me = static_cast<QMouseEvent *>(e);
            // The press may be meant for another widget, so it is mapped from the screen into the
            // overlay, where s_menuRect is measured. The right and bottom edges count as outside,
            // and so does the arrow, because the rectangle holds only the body.
            const QPointF p = QPointF(mapFromGlobal(me->globalPosition()));
            const QRectF &r = s_menuRect;
            const bool inside
                = p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
            if (!inside)
                hideQuilMenu();
            return false;
        }
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
            hideQuilMenu();
            return true;
        }
        return false;
    }

private:
    QWidget *m_root;
    QWidget *m_view;
    bool m_barrier;
};

QPointer<QuilMenuOverlay> &menuEntry()
{
    // The QPointer turns null by itself when the overlay is destroyed along with its window, so no
    // stale pointer is left here.
    static QPointer<QuilMenuOverlay> entry;
    return entry;
}

} // namespace

QuilMenuWidget::QuilMenuWidget(QuilMenu menu, QWidget *parent)
    : QWidget(parent)
    , m_menu(std::move(menu))
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Reads m_menu because the parameter has been moved from. The placement that follows uses
    // whatever size the view has now and is redone once the overlay has sized it.
    m_content = menuBuilder(m_menu, this);
    relayout();
}

QList<QRectF> QuilMenuWidget::horizontalFlow(
    const QList<QSizeF> &sizes, qreal maxWidth, QSizeF *total)
{
    // Absorbs rounding in the running sum, so entries that add up to exactly maxWidth stay
    // together: with 500 and entries of 100, five fit and the sixth opens a new row.
    constexpr qreal eps = 0.01;
    QList<QRectF> rects;
    qreal x = 0, y = 0, rowH = 0, widest = 0;
    int rowStart = 0;
    // A row's height is known only once it is complete, so entries start at top 0 and are moved
    // here. In a row 80 high, an entry 20 high ends up 30 below the row's top.
    auto closeRow = [&](int end) {
        for (int j = rowStart; j < end; ++j)
            rects[j].moveTop(y + (rowH - rects[j].height()) / 2);
        widest = qMax(widest, x);
        y += rowH;
        x = 0;
        rowH = 0;
        rowStart = end;
    };
    for (int i = 0; i < sizes.size(); ++i) {
        const QSizeF s = sizes[i];
        // The test for x > 0 keeps an entry wider than maxWidth from closing an empty row; it is
        // placed anyway and the total grows past maxWidth.
        if (x > 0 && x + s.width() > maxWidth + eps)
            closeRow(i);
        rects.append(QRectF(QPointF(x, 0), s));
        x += s.width();
        rowH = qMax(rowH, s.height());
    }
    // Finishes the last row, which no following entry closes. An empty list gives a total of 0 by
    // 0.
    closeRow(sizes.size());
    if (total)
        *total = QSizeF(widest, y);
    return rects;
}

QWidget *QuilMenuWidget::menuBuilder(const QuilMenu &menu, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(menu.padding.toMargins());
    layout->setSpacing(0);
    // Ties the box to its layout's size hint, so the box follows when an entry changes size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (menu.menuType == QuilMenuType::horizontal) {
        layout->addWidget(new HorizontalBody(menu, box));
    } else {
        for (const QuilMenuElementPtr &e : menu.children) {
            if (auto *sep = dynamic_cast<QuilMenuSeparator *>(e.get()))
                layout->addWidget(new MenuSeparatorView(*sep, QuilMenuType::vertical, box));
            else
                layout->addWidget(verticalItem(menu, e, box));
        }
    }
    return box;
}

void QuilMenuWidget::setBorder(const QColor &color, qreal width)
{
    m_borderColor = color;
    m_borderWidth = width;
    update();
}

bool QuilMenuWidget::hasBorder() const
{
    return m_borderWidth > 0 && m_borderColor.isValid() && m_borderColor.alpha() > 0;
}

void QuilMenuWidget::setSafeArea(const QMarginsF &safeArea)
{
    m_safeArea = safeArea;
    relayout();
}

bool QuilMenuWidget::event(QEvent *e)
{
    // The view has no layout of its own to react when the content's size hint changes, so it
    // places the bubble again itself.
    if (e->type() == QEvent::LayoutRequest)
        relayout();
    return QWidget::event(e);
}

void QuilMenuWidget::resizeEvent(QResizeEvent *)
{
    relayout();
}

void QuilMenuWidget::relayout()
{
    QSizeF menuSize(0, 0);
    if (m_content) {
        // Limits the measured body to the view, whose size also serves as the screen size for the
        // placement.
        const QSize hint = m_content->sizeHint().boundedTo(size());
        menuSize = QSizeF(hint);
    }
    // Always from the menu's own side, so a relayout never flips the arrow back and forth.
    m_placement = QuilMenuPositionInfo::compute(m_menu.shownPosition(), m_menu.anchorOffset,
        m_menu.anchorSize, QSizeF(size()), menuSize, m_menu.margin, m_safeArea);
    if (!m_content) {
        m_body = QRectF();
        s_menuRect = QRectF();
        return;
    }
    const QPoint at(qRound(m_placement.menuOffset.x()), qRound(m_placement.menuOffset.y()));
    m_content->setGeometry(QRect(at, menuSize.toSize()));
    // Read back from the widget, because its fixed-size layout may not let it take the size asked
    // for.
    m_body = QRectF(m_content->geometry());
    s_menuRect = m_body.translated(pos());
    // Has to follow the change of m_body, which updateMask() reads through bodyRect(). The overlay
    // class has no Q_OBJECT, hence dynamic_cast.
    if (auto *overlay = dynamic_cast<QuilMenuOverlay *>(parentWidget()))
        overlay->updateMask();
    update();
}

QPainterPath QuilMenuWidget::outlineFor(
    const QSizeF &body, QuilMenuPosition position, QPointF shift)
{
    const qreal w = body.width(), h = body.height();
    const qreal a = QuilMenuPositionInfo::kArrowHalfBase, t = QuilMenuPositionInfo::kArrowHeight;
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, w, h), kCornerRadius, kCornerRadius);
    const qreal cx = w / 2 + shift.x(), cy = h / 2 + shift.y();
    QPolygonF arrow;
    // The arrow sits on the edge facing the anchor, so a menu above the anchor points down from
    // its bottom edge. For a body of 200 by 80 and a shift of -90, cx is 10 and the points are (0,
    // 80), (10, 90) and (20, 80).
    switch (position) {
    case QuilMenuPosition::top:
        arrow << QPointF(cx - a, h) << QPointF(cx, h + t) << QPointF(cx + a, h);
        break;
    case QuilMenuPosition::bottom:
        arrow << QPointF(cx - a, 0) << QPointF(cx, -t) << QPointF(cx + a, 0);
        break;
    case QuilMenuPosition::left:
        arrow << QPointF(w, cy - a) << QPointF(w + t, cy) << QPointF(w, cy + a);
        break;
    case QuilMenuPosition::right:
        arrow << QPointF(0, cy - a) << QPointF(-t, cy) << QPointF(0, cy + a);
        break;
    }
    QPainterPath tri;
    tri.addPolygon(arrow);
    tri.closeSubpath();
    // Merging the shapes drops the line along the arrow's base, so the border runs round body and
    // arrow in one stroke.
    return rounded.united(tri).simplified();
}

QPainterPath QuilMenuWidget::outline() const
{
    return outlineFor(m_body.size(), m_placement.finalPosition, m_placement.arrowShift)
        .translated(m_body.topLeft());
}

void QuilMenuWidget::paintEvent(QPaintEvent *)
{
    if (!m_content || m_body.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = outline();
    // A soft shadow under the bubble and its arrow.
    for (int i = 4; i >= 1; --i) {
        // Widths run 8, 6, 4, 2 and alphas 7, 10, 13, 16. Half of each stroke lies outside the
        // path, so the layers reach 4, 3, 2 and 1 px out and add up to the darkest tone at the
        // edge. The fill painted afterwards covers the inner halves.
        QPen pen(QColor(0, 0, 0, 7 + (4 - i) * 3), 2 * i);
        pen.setJoinStyle(Qt::RoundJoin);
        p.strokePath(path.translated(0, 1), pen);
    }
    p.fillPath(path, QColor::fromRgba(kDefaultMenuBackgroundColor));
    if (hasBorder()) {
        QPen pen(m_borderColor, m_borderWidth);
        pen.setJoinStyle(Qt::RoundJoin);
        p.strokePath(path, pen);
        // The entries sit inside the padding, so the stroke stays under them.
    }
}

void showQuilMenuWidget(QWidget *view, bool barrier, QWidget *root)
{
    // Runs before the null check, so a null view just closes the open menu. From here on the
    // function owns the view and deletes it when no window is found.
    hideQuilMenu();
    if (!view)
        return;
    if (!root)
        root = QApplication::activeWindow();
    if (!root) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible()) {
                root = w;
                break;
            }
        }
    }
    if (!root) {
        delete view;
        return;
    }
    // Anchor positions are in window coordinates, so the overlay must cover the whole window even
    // when a child widget was passed.
    root = root->window();
    auto *overlay = new QuilMenuOverlay(root, view, barrier);
    menuEntry() = overlay;
    overlay->show();
    overlay->raise();
    // Lays out again now that the view is the overlay's child at its final size, so s_menuRect and
    // the mask match what is shown.
    if (auto *menu = qobject_cast<QuilMenuWidget *>(view))
        menu->relayout();
}

void hideQuilMenu()
{
    if (QuilMenuOverlay *overlay = menuEntry()) {
        // Hidden at once but deleted later, because the call may come from the overlay's own event
        // filter or from an entry inside it.
        overlay->hide();
        overlay->deleteLater();
    }
    // Cleared without waiting for the deletion, so isQuilMenuOpen() is false right away and the
    // old overlay's filter ignores further presses and keys.
    menuEntry() = nullptr;
}

bool isQuilMenuOpen()
{
    return !menuEntry().isNull();
}

// The overlay owns the view, so the pointer should not be kept beyond the closing of the menu.
QWidget *openQuilMenuView()
{
    return menuEntry() ? menuEntry()->view() : nullptr;
}

QRectF quilMenuRect()
{
    return s_menuRect;
}
