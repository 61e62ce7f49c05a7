/*
 * A list view that owns the feed's rows, measures them, turns mouse input into signals and reports
 * which cards are in view. A changed row travels from the model's dataChanged through
 * relayoutRow() to the delegate's size hint signal, after which rowHeight() is asked again. A
 * press stores a Target, and the release taps only if a fresh Target matches it. Inserts,
 * removals, changes, scrolling and resizing all feed one timer, which ends in cardVisible signals.
 */
#include "moments/feed/moment_feed_view.h"

#include "chat/media/media_image_loader.h"
#include "foundation/global.h"
#include "foundation/units.h"
#include "moments/feed/moment_feed_delegate.h"
#include "shell/components/avatar_image_loader.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

MomentFeedView::MomentFeedView(QWidget *parent)
    : QListView(parent)
    , m_model(new MomentFeedModel(this))
{
    setModel(m_model);
    setItemDelegate(new MomentFeedDelegate(this));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
    setUniformItemSizes(false);
    // Cards wrap to the viewport's width, so the rows must be laid out again on a resize.
    setResizeMode(QListView::Adjust);
    verticalScrollBar()->setSingleStep(24);
    // The list always scrolls a little past a short content, and ends with the page's inset.
    setViewportMargins(0, 0, 0, 0);
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, QColor(0xFFF6F6F6));
    viewport()->setPalette(pal);

    m_visibility.setSingleShot(true);
    connect(&m_visibility, &QTimer::timeout, this, &MomentFeedView::reportVisibility);
    m_longPress.setSingleShot(true);
    // The timer runs for a press on any row, and only here is it narrowed down to comment lines.
    // Setting m_longPressed keeps the release that follows from counting as a tap as well.
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        if (m_pressed.kind == MomentFeedModel::card
            && m_pressed.hit.part == MomentCardLayout::Part::commentLine) {
            m_longPressed = true;
            const QModelIndex at = m_model->index(m_pressed.row);
            emit commentLongPressed(
                at.data(MomentFeedModel::RecordRole).toMap(), m_pressed.hit.index);
        }
    });
    auto changed = [this] { scheduleVisibility(); };
    connect(m_model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, changed);
    // QListView does not ask for the size again on dataChanged alone, so each changed row is
    // announced through the delegate.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex &from, const QModelIndex &to) {
            for (int row = from.row(); row <= to.row(); ++row)
                relayoutRow(m_model->index(row));
            scheduleVisibility();
        });
    // A picture that arrived repaints the rows in view; heights never depend on pictures.
    connect(&MediaImageLoader::instance(), &MediaImageLoader::finished, viewport(),
        [this] { viewport()->update(); });
    connect(&AvatarImageLoader::instance(), &AvatarImageLoader::finished, viewport(),
        [this] { viewport()->update(); });
}

void MomentFeedView::relayoutRow(const QModelIndex &index)
{
    // The cast relies on the delegate set in the constructor; installing one of another type would
    // break it.
    static_cast<MomentFeedDelegate *>(itemDelegate())->rowHeightChanged(index);
}

void MomentFeedView::setHeaderUser(const QVariantMap &user, bool ownFeed)
{
    m_fixed.headerUser = user;
    m_fixed.ownFeed = ownFeed;
    m_model->touch(MomentFeedModel::header);
}

template<typename T>
void MomentFeedView::setFixed(T Fixed::*field, T value, MomentFeedModel::Kind row)
{
    // An equal value ends here, so setting a banner count of 3 twice causes a single relayout. The
    // test has to come before the move below.
    if (m_fixed.*field == value)
        return;
    m_fixed.*field = std::move(value);
    m_model->touch(row);
}

void MomentFeedView::setBannerCount(int count)
{
    setFixed(&Fixed::bannerCount, count, MomentFeedModel::banner);
}

void MomentFeedView::setShowEmpty(bool show)
{
    setFixed(&Fixed::showEmpty, show, MomentFeedModel::empty);
}

void MomentFeedView::setFooter(FooterState state)
{
    setFixed(&Fixed::footer, state, MomentFeedModel::footer);
}

void MomentFeedView::setRefreshText(const QString &text)
{
    m_fixed.refreshText = text;
    viewport()->update();
}

// Layouts are cached by id, revision, width and expansion, for example "42|7|400|1". A change to
// one of these misses the old entry and builds a new one. The returned reference points into the
// cache, which a later call may clear, so use it at once and don't store it.
const MomentCardLayout &MomentFeedView::cardLayout(const QModelIndex &index) const
{
    const QVariantMap m = index.data(MomentFeedModel::RecordRole).toMap();
    const qint64 id = index.data(MomentFeedModel::IdRole).toLongLong();
    const int width = viewport()->width();
    const bool expanded = m_expanded.contains(id);
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(id)
                            .arg(index.data(MomentFeedModel::RevisionRole).toULongLong())
                            .arg(width)
                            .arg(expanded ? 1 : 0);
    auto it = m_layouts.find(key);
    if (it != m_layouts.end())
        return *it;
    // The whole cache is dropped once it has grown past the limit, and that happens before the
    // insert, so the entry returned below survives.
    if (m_layouts.size() > 2000)
        m_layouts.clear();
    MomentCardLayout::Params p;
    p.width = width;
    p.sideMargin = r(Global::pagePadding);
    // The grid's clamps follow the window, as the card's width does.
    p.imageArea = width / kDesignUnit - 2 * Global::pagePadding - 48 - 72 - 16;
    p.expanded = expanded;
    p.mine = isMine ? isMine(m) : false;
    p.viewerId = viewerId;
    ++m_measured;
    return *m_layouts.insert(key, MomentCardLayout::build(m, p));
}

// A height of 0 is how a fixed row is hidden, since the model keeps it in the list. The banner
// needs both the viewer's own feed and a count above zero.
int MomentFeedView::rowHeight(const QModelIndex &index) const
{
    switch (m_model->kindAt(index.row())) {
    case MomentFeedModel::header:
        return ri(kHeaderHeight);
    case MomentFeedModel::banner:
        return m_fixed.ownFeed && m_fixed.bannerCount > 0 ? ri(kBannerHeight) : 0;
    case MomentFeedModel::empty:
        return m_fixed.showEmpty ? ri(kEmptyHeight) : 0;
    case MomentFeedModel::card:
        // Rows have whole pixel heights; rounding up keeps the last fraction of the card, so 210.2
        // becomes 211.
        return qCeil(cardLayout(index).height);
    case MomentFeedModel::footer:
        switch (m_fixed.footer) {
        case FooterState::none:
            return ri(Global::pagePadding);
        case FooterState::loadingAlone:
            return ri(40 + 40 + 40) + ri(Global::pagePadding);
        default:
            return ri(kFooterHeight) + ri(Global::pagePadding);
        }
    }
    return 0;
}

void MomentFeedView::toggleExpanded(qint64 id)
{
    // remove() tells whether the id was in the set, so a failed removal means the card was
    // collapsed and is now expanded.
    if (!m_expanded.remove(id))
        m_expanded.insert(id);
    // The loop doesn't stop at the first match, because the same moment can be in the list more
    // than once. The upper bound leaves out the footer.
    for (int row = MomentFeedModel::kCardRow; row < m_model->rowCount() - 1; ++row) {
        const QModelIndex at = m_model->index(row);
        if (at.data(MomentFeedModel::IdRole).toLongLong() == id)
            relayoutRow(at);
    }
}

// Built inwards from the lower right corner, relative to the header. At a scale of 1, with a width
// of 400, an avatar of 60 and a name 100 wide, the right edge is 380, the left edge 380 - 60 - 14
// - 100 = 206 and the width 174.
QRectF MomentFeedView::headerPersonRect(qreal width) const
{
    const qreal avatar = r(kHeaderAvatar);
    const QFontMetricsF fm(MomentCardLayout::nameFont());
    const QString name = MomentFeedDelegate::headerName(m_fixed.headerUser);
    const qreal nameWidth = fm.horizontalAdvance(name);
    const qreal right = width - r(20);
    const qreal bottom = r(kHeaderHeight) - r(16);
    return QRectF(
        right - avatar - r(14) - nameWidth, bottom - avatar, nameWidth + r(14) + avatar, avatar);
}

MomentFeedView::HeaderPart MomentFeedView::headerPartAt(const QPoint &pos) const
{
    const QRect rect = visualRect(m_model->index(0));
    if (!rect.contains(pos))
        return HeaderPart::none;
    // The row's rectangle moves with scrolling, so the point is made relative to the header before
    // the comparison.
    return headerPersonRect(rect.width()).contains(pos - rect.topLeft()) ? HeaderPart::person
                                                                         : HeaderPart::background;
}

MomentFeedView::Target MomentFeedView::targetAt(const QPoint &pos) const
{
    Target t;
    const QModelIndex at = indexAt(pos);
    // A point below the last row hits nothing and returns the default Target; the callers take a
    // negative row as no target.
    if (!at.isValid())
        return t;
    t.row = at.row();
    t.kind = m_model->kindAt(at.row());
    if (t.kind == MomentFeedModel::header)
        t.header = headerPartAt(pos);
    else if (t.kind == MomentFeedModel::card)
        t.hit = cardLayout(at).hitTest(QPointF(pos - visualRect(at).topLeft()));
    return t;
}

void MomentFeedView::tap(const Target &t)
{
    if (t.row < 0)
        return;
    switch (t.kind) {
    case MomentFeedModel::header:
        if (t.header != HeaderPart::none)
            emit headerTapped(t.header);
        break;
    case MomentFeedModel::banner:
        emit bannerTapped();
        break;
    case MomentFeedModel::card: {
        const QModelIndex at = m_model->index(t.row);
        // Expanding a card is settled inside the view. Hits on other parts are left to whoever
        // listens to cardTapped.
        if (t.hit.part == MomentCardLayout::Part::toggle) {
            toggleExpanded(at.data(MomentFeedModel::IdRole).toLongLong());
            break;
        }
        if (t.hit.part != MomentCardLayout::Part::none)
            emit cardTapped(at.data(MomentFeedModel::RecordRole).toMap(), t.hit);
        break;
    }
    default:
        break;
    }
}

void MomentFeedView::mousePressEvent(QMouseEvent *e)
{
    // A press with another button stores an empty Target, so it starts no long press.
    m_pressed = e->button() == Qt::LeftButton ? targetAt(e->position().toPoint()) : Target();
    m_longPressed = false;
    if (m_pressed.row >= 0)
        m_longPress.start(kLongPressMs);
    e->accept();
}

void MomentFeedView::mouseMoveEvent(QMouseEvent *e)
{
    const Target t = targetAt(e->position().toPoint());
    const bool active
        = (t.kind == MomentFeedModel::card && t.hit.part != MomentCardLayout::Part::none)
        || t.kind == MomentFeedModel::banner
        || (t.kind == MomentFeedModel::header && t.header != HeaderPart::none);
    viewport()->setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Moving off the pressed part ends the long press for good, but m_pressed stays, so coming
    // back before the release still counts as a tap.
    if (m_pressed.row >= 0 && (t.row != m_pressed.row || !(t.hit == m_pressed.hit)))
        m_longPress.stop();
    e->accept();
}

void MomentFeedView::mouseReleaseEvent(QMouseEvent *e)
{
    m_longPress.stop();
    const Target t = targetAt(e->position().toPoint());
    // m_pressed is copied and reset before tap(), so slots that run during the tap meet a view
    // without a pending press.
    const Target pressed = m_pressed;
    m_pressed = Target();
    if (e->button() == Qt::LeftButton && !m_longPressed && pressed.row == t.row
        && pressed.hit == t.hit && pressed.header == t.header)
        tap(t);
    m_longPressed = false;
    e->accept();
}

void MomentFeedView::wheelEvent(QWheelEvent *e)
{
    const int dy = e->angleDelta().y();
    // Only upward turns made while the list is already at its top add up; an ordinary wheel notch
    // adds 120. The test runs before the base class scrolls, so the turn that brings the list to
    // the top does not count. Other wheel events start the sum again from zero.
    if (dy > 0 && verticalScrollBar()->value() <= verticalScrollBar()->minimum()) {
        m_pull += dy;
        if (m_pull >= kPullAngle) {
            m_pull = 0;
            emit pulledAtTop();
        }
    } else {
        m_pull = 0;
    }
    QListView::wheelEvent(e);
}

void MomentFeedView::resizeEvent(QResizeEvent *e)
{
    QListView::resizeEvent(e);
    scheduleVisibility();
}

void MomentFeedView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    scheduleVisibility();
}

void MomentFeedView::scheduleVisibility()
{
    // A running timer is not restarted, so steady scrolling still yields a report after each
    // interval rather than one only when it stops.
    if (!m_visibility.isActive())
        m_visibility.start(visibilityIntervalMs);
}

QList<QPair<QVariantMap, qreal>> MomentFeedView::visibleCards() const
{
    QList<QPair<QVariantMap, qreal>> out;
    const QRect area = viewport()->rect();
    for (int row = MomentFeedModel::kCardRow; row < m_model->rowCount() - 1; ++row) {
        const QModelIndex at = m_model->index(row);
        const QRect rect = visualRect(at);
        if (rect.height() <= 0 || rect.bottom() < area.top())
            continue;
        // Rows lie in order from top to bottom, so the first one below the viewport ends the
        // search.
        if (rect.top() > area.bottom())
            break;
        // The share is taken of the card's own height: 100 visible pixels of a 400 high card give
        // 0.25. A card of 1000 in a viewport of 600 can't get above 0.6.
        const qreal fraction = qreal(rect.intersected(area).height()) / rect.height();
        out.append({ at.data(MomentFeedModel::RecordRole).toMap(), fraction });
    }
    return out;
}

void MomentFeedView::reportVisibility()
{
    if (!isVisible())
        return;
    // The list is a finished copy, so a slot that changes the model during the signals does not
    // disturb the loop.
    for (const auto &[moment, fraction] : visibleCards())
        emit cardVisible(moment, fraction);
}
