/*
 * Lays out a fixed-height bar by hand and keeps its back arrow in step with the page's position in
 * the navigator stack. There is no QLayout: place() computes the geometry of the slots, and it
 * runs again on a resize, a layout request, a badge change or a stack change. The stack signals
 * are connected on show rather than in the constructor, because the bar may not sit under its
 * navigator until then. Tapping the arrow goes through back(), which pops only when this page is
 * on top.
 */
#include "shell/components/quil_navigation_bar.h"

#include "foundation/app_theme.h"
#include "foundation/my_navigator.h"
#include "shell/components/asset_icon.h"
#include "shell/components/badge_value.h"
#include "shell/components/painted_box.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_font.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {
// The outlined back chevron.
QWidget *backArrow(QWidget *parent)
{
    // The widget size is an integer while the icon size is a qreal, so it is rounded up and the
    // glyph never loses its edge.
    const int side = qCeil(QuilNavigationBar::kBackIconSize);
    return PaintedBox::glyph(
        QSize(side, side),
        [](QPainter &p, const QRectF &box) {
            const QColor c = AppTheme::current().navBarIndicator.isValid()
                ? AppTheme::current().navBarIndicator
                : QColor(Qt::black);
            QPen pen(c, 2.0);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            // The points are fractions of the box width. At 20 the stroke runs from (12.4, 3.2) to
            // the tip at (6, 10) and back to (12.4, 16.8).
            const qreal s = box.width();
            QPainterPath path;
            path.moveTo(s * 0.62, s * 0.16);
            path.lineTo(s * 0.30, s * 0.5);
            path.lineTo(s * 0.62, s * 0.84);
            p.drawPath(path);
        },
        parent);
}

// The count badge beside the arrow: a red pill 20 high.
class BackBadge : public QWidget {
public:
    BackBadge(int count, const QColor &color, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
    {
        // Clicks on the badge fall through to the button under it, so arrow and badge act as one
        // target.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(6, 0, 6, 0);
        m_value = new BadgeValue(count, 12, 14, Qt::white, this);
        l->addWidget(m_value, 0, Qt::AlignCenter);
        setFixedHeight(20);
        // Equal minimum width and height make a short count a circle. With 6 of margin on each
        // side, text up to 8 wide gives 20 by 20, and wider text stretches it into a pill.
        setMinimumWidth(20);
    }
    void setCount(int count) { m_value->setBadgeCount(count); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(path, m_color);
    }

private:
    QColor m_color;
    BadgeValue *m_value;
};
} // namespace

class QuilNavigationBar::BackButton : public QuilButtonWidget {
public:
    BackButton(int count, const QColor &badgeColor, QWidget *parent)
        : QuilButtonWidget(nullptr, {}, parent)
    {
        auto *row = new QWidget(this);
        auto *l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 10, 0);
        l->setSpacing(0);
        l->addWidget(backArrow(row), 0, Qt::AlignVCenter);
        m_badge = new BackBadge(count, badgeColor, row);
        l->addWidget(m_badge, 0, Qt::AlignVCenter);
        // Zero and negative counts hide the badge, here and in setCount().
        m_badge->setVisible(count >= 1);
        setChild(row);
        setRadius(6);
        setHoverHighlight(true);
    }
    void setCount(int count)
    {
        m_badge->setCount(count);
        m_badge->setVisible(count >= 1);
        // Showing, hiding or widening the badge changes the button's size hint, which place()
        // reads when the bar is laid out again.
        adjustSize();
    }
    // isHidden() reports the badge's own flag, so the answer is right even while the bar itself is
    // not on screen; isVisible() would then be false.
    bool badgeShown() const { return !m_badge->isHidden(); }

private:
    BackBadge *m_badge;
};

QuilNavigationBar::QuilNavigationBar(QWidget *page)
    : QuilNavigationBar(page, Options {})
{
}

QuilNavigationBar::QuilNavigationBar(QWidget *page, const Options &options)
    : QWidget(page)
    , m_page(page)
    , m_options(options)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_options.leading) {
        // A view handed in for a slot becomes a child of the bar, which then owns it. A leading
        // view also means that no back button is made, so m_back stays null and is checked
        // wherever it is used.
        m_options.leading->setParent(this);
    } else {
        m_back = new BackButton(m_options.badgeCount, m_options.badgeColor, this);
        m_back->setOnTap([this] { back(); });
        // Starts hidden; refresh() shows it once the page is known to have another below it.
        m_back->hide();
    }
    if (m_options.middle) {
        m_options.middle->setParent(this);
    } else {
        auto *title = new QLabel(this);
        title->setTextFormat(Qt::PlainText);
        title->setFont(QuilFont::make(16, QFont::DemiBold));
        QPalette pal = title->palette();
        pal.setColor(QPalette::WindowText, QColor(0xFF222222));
        title->setPalette(pal);
        title->setAlignment(Qt::AlignCenter);
        // The window title is read once, here. Later changes reach the label only through
        // setTitle().
        if (m_page)
            title->setText(m_page->windowTitle());
        m_titleLabel = title;
    }
    if (m_options.trailing)
        m_options.trailing->setParent(this);
    refresh();
}

QSize QuilNavigationBar::sizeHint() const
{
    return { 320, kHeight };
}

MyNavigator *QuilNavigationBar::navigator() const
{
    return MyNavigator::of(this);
}

int QuilNavigationBar::pageIndex() const
{
    MyNavigator *nav = navigator();
    if (!nav)
        return -1;
    // The page is the widget right under the navigator that holds this bar.
    const QWidget *page = this;
    // Climbs until the parent is the navigator. A bar nested three widgets deep in its page still
    // ends at the page itself, which is what the stack holds.
    while (page && page->parentWidget() != nav)
        page = page->parentWidget();
    for (int i = 0; i < nav->depth(); ++i)
        if (nav->pageAt(i) == page)
            return i;
    return -1;
}

QWidget *QuilNavigationBar::backButton() const
{
    return m_back;
}

bool QuilNavigationBar::showsBack() const
{
    return m_back && !m_back->isHidden();
}

QString QuilNavigationBar::badgeText() const
{
    // A hidden badge yields an empty string, though a hidden button around a shown badge does not:
    // only the badge's own flag is asked.
    if (!m_back || !m_back->badgeShown())
        return QString();
    return BadgeValue::text(m_options.badgeCount);
}

void QuilNavigationBar::setBadgeCount(int count)
{
    // The count is kept in the options as well as in the badge, since badgeText() formats it from
    // there.
    m_options.badgeCount = count;
    if (m_back)
        m_back->setCount(count);
    place();
}

void QuilNavigationBar::setTitle(const QString &title)
{
    // Does nothing when a middle view was given, because the title label was never created.
    if (auto *label = qobject_cast<QLabel *>(m_titleLabel))
        label->setText(title);
}

void QuilNavigationBar::back()
{
    MyNavigator *nav = navigator();
    // maybePop() is not told which page to pop, so a bar lower in the stack must not call it. With
    // depth 3 only the page at index 2 gets through; a tap on the one at index 1 is ignored.
    if (!nav || pageIndex() != nav->depth() - 1)
        return;
    nav->maybePop();
}

void QuilNavigationBar::refresh()
{
    if (m_back)
        m_back->setVisible(pageIndex() > 0);
    place();
}

void QuilNavigationBar::showEvent(QShowEvent *)
{
    MyNavigator *nav = navigator();
    // Connects only when the navigator differs from the watched one. Without this test each show
    // would add another set of connections, and a bar moved to another navigator would still
    // listen to the old one.
    if (nav != m_watched) {
        if (m_watched)
            disconnect(m_watched, nullptr, this, nullptr);
        m_watched = nav;
        if (nav) {
            connect(nav, &MyNavigator::didPush, this, &QuilNavigationBar::refresh);
            connect(nav, &MyNavigator::didPop, this, &QuilNavigationBar::refresh);
            connect(nav, &MyNavigator::didRemove, this, &QuilNavigationBar::refresh);
            connect(nav, &MyNavigator::didReplace, this, &QuilNavigationBar::refresh);
        }
    }
    refresh();
}

void QuilNavigationBar::resizeEvent(QResizeEvent *)
{
    place();
}

void QuilNavigationBar::place()
{
    const int h = height();
    int left = kSidePadding / 2;
    QWidget *leading = m_options.leading ? m_options.leading : m_back;
    // A hidden leading view takes no width, so the title may use that space.
    if (leading && !leading->isHidden()) {
        const QSize s = leading->sizeHint();
        leading->setGeometry(left, (h - s.height()) / 2, s.width(), s.height());
        left += s.width();
    }
    int right = width() - kSidePadding;
    if (QWidget *t = m_options.trailing) {
        const QSize s = t->sizeHint();
        t->setGeometry(right - s.width(), (h - s.height()) / 2, s.width(), s.height());
        right -= s.width();
    }
    QWidget *middle = m_options.middle ? m_options.middle : m_titleLabel;
    if (middle) {
        // Centred on the whole bar, kept clear of the sides.
        const int room = qMax(0, 2 * qMin(width() / 2 - left, right - width() / 2) - 8);
        const QSize s = middle->sizeHint();
        const int w = qMin(s.width(), room);
        middle->setGeometry((width() - w) / 2, (h - s.height()) / 2, w, s.height());
    }
}

bool QuilNavigationBar::event(QEvent *e)
{
    // Qt posts this request to the parent when a child's size hint changes. With no layout
    // installed to act on it, the bar places its children itself.
    if (e->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(e);
}

void QuilNavigationBar::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppTheme::current();
    QPainter p(this);
    p.fillRect(rect(), m_options.backgroundColor.value_or(theme.barBackground));
    if (m_options.showBorder) {
        // One device pixel in logical units: at a scale of 2 the line is 0.5 high and starts at
        // 43.5.
        const qreal hl = 1.0 / AssetIcon::deviceScale(p);
        p.fillRect(QRectF(0, height() - hl, width(), hl), theme.divider.darker(106));
    }
}
