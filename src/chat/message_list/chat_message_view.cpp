/*
 * Turns model changes, scroll bar signals and input events into layout, painting and actions for
 * one chat. A model change can lead to a layout and that to a new scroll range; onRangeChanged()
 * then picks the scroll value from m_keepValue or m_fromNewest, so both must be right before the
 * range moves. A mouse press records the row and the part it hit, and the release acts on that
 * record. Row state and receipts are keyed by uuid, since row numbers shift when older messages
 * load.
 */
#include "chat/message_list/chat_message_view.h"

#include "chat/bubbles/recall_rule.h"
#include "chat/bubbles/status_mark.h"
#include "chat/message_list/chat_message_model.h"
#include "chat/message_list/list_select_state.h"
#include "chat/message_list/message_delegate.h"
#include "chat/message_list/sender_info.h"
#include "chat/message_toolbar.h"
#include "foundation/app_router.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/text_selection_owner.h"
#include "messaging/im_message_action.h"
#include "shell/components/avatar_image_loader.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_pop_menu.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// Accepts a real bool alone: QVariant's own toBool() would also turn the string "true" or the
// number 1 into true, and here those count as false.
bool isTrue(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<bool>() && v.toBool();
}

// The received types whose receipt goes out when they are shown; video, voice and files send
// theirs when they are played or opened.
bool readWhenShown(const QString &type)
{
    return type == QLatin1String("text") || type == QLatin1String("image")
        || type == QLatin1String("voice_call") || type == QLatin1String("video_call");
}

} // namespace

ChatMessageView::ChatMessageView(ChatMessageModel *model, QWidget *parent)
    : QListView(parent)
    , m_model(model)
{
    MessageDelegate::Environment env;
    env.width = [this] { return viewport()->width(); };
    env.selectMode = [this] { return m_select && m_select->isOpen(); };
    env.ticked = [this](const QVariantMap &m) { return m_select && m_select->isTicked(m); };
    env.showNames = [this] {
        const QVariantMap info = chatInfo();
        const QString group = info.value(QStringLiteral("group_id")).toString();
        return info.contains(QStringLiteral("group_id")) && !group.isEmpty()
            && info.value(QStringLiteral("show_nick")).toString() == QLatin1String("true");
    };
    env.animationMs = [this] { return int(m_clock.elapsed()); };
    env.state = &m_state;
    env.host = this;
    m_delegate = new MessageDelegate(std::move(env), this);
    m_clock.start();

    setModel(model);
    setItemDelegate(m_delegate);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    setResizeMode(Adjust);
    setLayoutMode(SinglePass);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);

    windowShown = [this] {
        QWidget *w = window();
        return isVisible() && w && w->isVisible() && !w->isMinimized();
    };
    sendReceipt = [](const QVariantMap &message) {
        detached(ImMessageAction::sendReadMsg(message), "message_list", "read receipt");
    };

    // A single shot with no delay runs once the pending events are handled, so a burst of scrolls,
    // inserts and layouts leads to one pass over the visible rows.
    m_receipts.setSingleShot(true);
    m_receipts.setInterval(0);
    connect(&m_receipts, &QTimer::timeout, this, &ChatMessageView::sendVisibleReceipts);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatMessageView::onScrolled);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &ChatMessageView::onRangeChanged);

    m_animation.setInterval(kAnimationTickMs);
    connect(&m_animation, &QTimer::timeout, this, [this] {
        // The set is emptied before the repaints, so a row keeps moving only if animateRow() is
        // called for it again. An empty uuid repaints row 0. The timer stops at the first tick
        // that finds nothing to repaint, one tick after the last animated row.
        const QSet<QString> rows = std::exchange(m_animating, {});
        for (const QString &uuid : rows) {
            const int row = uuid.isEmpty() ? 0 : m_model->rowOf(uuid);
            if (row >= 0)
                viewport()->update(visualRect(m_model->index(row)));
        }
        if (m_animating.isEmpty() && rows.isEmpty())
            m_animation.stop();
    });

    // Message rows run from 1 to messageCount(), so with 20 messages an append starts at row 21
    // and an older page at row 1. The scroll value must be taken here, before the insertion leads
    // to a new layout and range.
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
        [this](const QModelIndex &, int first, int) {
            // New messages come at the end: the rows on screen stay where they are (the chat
            // logic scrolls to them when the user was near). Anything above keeps the distance
            // from the newest end.
            // Before the list was first shown it simply opens at the newest end.
            if (first > m_model->messageCount() && m_model->messageCount() > 0 && isVisible())
                keepValueOnce();
        });
    // A new list starts at its newest end, and the layouts and row state of the old messages go
    // before the model replaces them. m_receiptsAsked stays, so a message that is loaded again
    // does not get a second receipt from this view.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_fromNewest = 0;
        m_keepValue.reset();
        m_delegate->clear();
        m_state.clear();
    });
    connect(model, &ChatMessageModel::uuidsRemoved, this, [this](const QStringList &uuids) {
        for (const QString &uuid : uuids) {
            m_delegate->forget(uuid);
            m_state.forget(uuid);
        }
    });
    connect(model, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex &, int first, int last) {
            loadSenders(first, last);
            scheduleReceipts();
        });
    connect(model, &QAbstractItemModel::modelReset, this,
        [this] { loadSenders(1, m_model->messageCount()); });
    connect(model, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
            bool resized = false;
            // Compares the height in the view's last layout with the one the delegate gives now. A
            // patch that keeps the height, say 64 before and after, needs no new layout of the
            // list.
            for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                const QModelIndex i = m_model->index(row);
                const int before = visualRect(i).height();
                if (m_delegate->layoutOf(i).height != before)
                    resized = true;
            }
            if (resized)
                scheduleDelayedItemsLayout();
            scheduleReceipts();
        });
    connect(&AvatarImageLoader::instance(), &AvatarImageLoader::finished, viewport(),
        [this] { viewport()->update(); });
    connect(
        &Global::userInfo(), &NotifierBase::changed, viewport(), [this] { viewport()->update(); });
}

ChatMessageView::~ChatMessageView() = default;

void ChatMessageView::setSelectState(ListSelectState *select)
{
    if (m_select)
        disconnect(m_select, nullptr, this, nullptr);
    m_select = select;
    if (!select)
        return;
    bool open = select->isOpen();
    // The lambda carries its own copy of open from call to call. Opening or closing select mode
    // lays the rows out again; a change within an open mode, such as a tick, is just repainted.
    connect(select, &ListSelectState::changed, this, [this, open]() mutable {
        if (m_select->isOpen() != open) {
            open = m_select->isOpen();
            scheduleDelayedItemsLayout();
        }
        viewport()->update();
    });
}

int ChatMessageView::offsetFromNewest() const
{
    return verticalScrollBar()->maximum() - verticalScrollBar()->value();
}

void ChatMessageView::scrollToNewest()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QModelIndex ChatMessageView::rowAt(const QPoint &viewportPos) const
{
    return indexAt(viewportPos);
}

void ChatMessageView::keepValueOnce()
{
    // The first value wins: with several appends before one layout, the later ones must not
    // replace the position the first one saved.
    if (!m_keepValue)
        m_keepValue = verticalScrollBar()->value();
}

// Puts the list back after its height changed. Say the maximum is 1000, the value 700 and the
// distance 300: an older page of 500 pixels gives maximum 1500 and value 1200, while a new message
// of 60 pixels with a kept value leaves 700, and the distance becomes 360.
void ChatMessageView::onRangeChanged()
{
    QScrollBar *bar = verticalScrollBar();
    m_lastMax = bar->maximum();
    // setValue() calls onScrolled() at once; the flag stops it from taking this move for the
    // user's and asking for an older page.
    m_settingValue = true;
    if (m_keepValue)
        bar->setValue(*m_keepValue);
    else
        bar->setValue(bar->maximum() - m_fromNewest);
    m_settingValue = false;
    // Read back rather than assumed, since setValue() clamps to the range: a list shorter than the
    // viewport has maximum 0, and the distance becomes 0.
    m_fromNewest = bar->maximum() - bar->value();
    m_lastValue = bar->value();
}

void ChatMessageView::doItemsLayout()
{
    // The base layout updates the scroll range, so the kept value must last until it returns.
    // Dropped after that, it does not hold for a later change such as a resize.
    QListView::doItemsLayout();
    m_keepValue.reset();
    scheduleReceipts();
}

void ChatMessageView::updateGeometries()
{
    QListView::updateGeometries();
    verticalScrollBar()->setSingleStep(20);
}

void ChatMessageView::resizeEvent(QResizeEvent *e)
{
    QListView::resizeEvent(e);
}

void ChatMessageView::showEvent(QShowEvent *e)
{
    QListView::showEvent(e);
    // The view can be moved to another top-level window, so the filter follows it. The window is
    // watched because restoring or activating it need not send the view a show event, yet unread
    // rows may then come into sight.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    scheduleReceipts();
}

bool ChatMessageView::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_watchedWindow
        && (e->type() == QEvent::Show || e->type() == QEvent::WindowStateChange
            || e->type() == QEvent::WindowActivate))
        scheduleReceipts();
    return QListView::eventFilter(watched, e);
}

void ChatMessageView::scheduleReceipts()
{
    if (!m_receipts.isActive())
        m_receipts.start();
}

void ChatMessageView::sendVisibleReceipts()
{
    if (!windowShown || !windowShown() || !sendReceipt)
        return;
    const QRect area = viewport()->rect();
    // Starts at the row under the middle of the top edge, or at row 1 when there is none, and
    // walks down until a row begins below the viewport. A row that is partly in view counts as
    // shown.
    QModelIndex i = indexAt(QPoint(area.width() / 2, 0));
    int row = i.isValid() ? i.row() : 1;
    for (; row <= m_model->messageCount(); ++row) {
        const QModelIndex index = m_model->index(row);
        const QRect rect = visualRect(index);
        if (rect.top() > area.bottom())
            break;
        if (!rect.intersects(area) || row == 0)
            continue;
        const QVariantMap m = m_model->messageAt(row);
        const QString uuid = m.value(QStringLiteral("uuid")).toString();
        if (m.value(QStringLiteral("action")).toString() != QLatin1String("receive")
            || StatusMark::statusOf(m) != MessageStatus::unread
            || !readWhenShown(m.value(QStringLiteral("type")).toString())
            || m_receiptsAsked.contains(uuid))
            continue;
        // Marked before sending, so a row that still says unread at the next pass is not asked for
        // again; this view does not repeat a send that failed either.
        m_receiptsAsked.insert(uuid);
        sendReceipt(m);
    }
}

void ChatMessageView::onScrolled(int value)
{
    // The direction must be worked out before m_lastValue is overwritten. m_lastValue is updated
    // for the view's own moves too, so the next user scroll is compared with the real position.
    const bool up = value < m_lastValue;
    m_lastValue = value;
    scheduleReceipts();
    // A value clamped by a range change is not the user's: the range handler restores it.
    if (m_settingValue || verticalScrollBar()->maximum() != m_lastMax)
        return;
    m_fromNewest = verticalScrollBar()->maximum() - value;
    if (up)
        askOlderPageAtTop();
}

// A value 50 above the minimum still asks, 51 does not. While olderPageInFlight is unset nothing
// holds the signal back, so it can be emitted on each step of one scroll.
void ChatMessageView::askOlderPageAtTop()
{
    // Whatever moved the list there: one ask per request, none while one is in flight.
    if (verticalScrollBar()->value() - verticalScrollBar()->minimum() > kOlderPageThreshold)
        return;
    if (olderPageInFlight && olderPageInFlight())
        return;
    emit olderPageWanted();
}

void ChatMessageView::wheelEvent(QWheelEvent *e)
{
    const int before = verticalScrollBar()->value();
    QListView::wheelEvent(e);
    // At the top the wheel moves nothing, so no scroll says the user wants more.
    if (verticalScrollBar()->value() == before
        && (e->angleDelta().y() > 0 || e->pixelDelta().y() > 0))
        askOlderPageAtTop();
}

void ChatMessageView::updateRow(const QString &uuid)
{
    const int row = m_model->rowOf(uuid);
    if (row >= 0)
        viewport()->update(visualRect(m_model->index(row)));
}

void ChatMessageView::relayoutRow(const QString &uuid)
{
    // The delegate must forget the old layout first, or the coming pass could take the height from
    // it. The pass is delayed, so several calls in a row share one.
    m_delegate->forget(uuid);
    scheduleDelayedItemsLayout();
}

void ChatMessageView::animateRow(const QString &uuid)
{
    m_animating.insert(uuid);
    if (!m_animation.isActive())
        m_animation.start();
}

// Turns a viewport point into content coordinates: with the row at (0, 300) and its content at
// (60, 10), the point (100, 340) becomes (40, 30).
QPoint ChatMessageView::contentPos(
    const QModelIndex &index, const RowLayout &l, const QPoint &viewportPos) const
{
    return viewportPos - visualRect(index).topLeft() - l.content.topLeft();
}

// Rows can share a sender, so the key set keeps it to one connection per sender. Keys are never
// removed, so loading the list again adds no second connection.
void ChatMessageView::listenToSender(const QVariantMap &message)
{
    const QString key = SenderInfo::keyOf(message);
    if (m_senderKeys.contains(key))
        return;
    m_senderKeys.insert(key);
    connect(&Global::chatUserInfo(key), &NotifierBase::changed, viewport(),
        [this] { viewport()->update(); });
}

void ChatMessageView::loadSenders(int first, int last)
{
    // An empty local type used as a marker in the row state: once of() has made it for a uuid,
    // find() reports it, and the sender is not loaded again until that state is forgotten or
    // cleared.
    struct SenderLoaded { };
    for (int row = qMax(1, first); row <= last && row <= m_model->messageCount(); ++row) {
        const QVariantMap m = m_model->messageAt(row);
        if (m.value(QStringLiteral("action")).toString() != QLatin1String("receive"))
            continue;
        listenToSender(m);
        const QString uuid = m.value(QStringLiteral("uuid")).toString();
        if (m_state.find<SenderLoaded>(uuid))
            continue;
        m_state.of<SenderLoaded>(uuid);
        detached(SenderInfo::load(m), "message_list", "sender of a row");
    }
}

// The user's own profile is handed over through Global::searchUser(), another's in the route
// parameters. Outside a one-to-one chat the tap needs is_creator, is_admin or can_add_friend. A
// missing group_id does not count as one-to-one, so with empty chat info a received avatar does
// nothing.
void ChatMessageView::tapAvatar(const QVariantMap &message)
{
    const QVariantMap sender = MessageDelegate::avatarInfoOf(message);
    if (message.value(QStringLiteral("action")).toString() != QLatin1String("receive")) {
        Global::searchUser() = sender;
        detached(
            []() -> QCoro::Task<> {
                co_await AppRouter::navigateTo(QStringLiteral("/pages/info"));
            }(),
            "message_list", "own profile");
        return;
    }
    const QVariantMap info = chatInfo();
    const QVariant group = info.value(QStringLiteral("group_id"));
    const bool oneToOne = info.contains(QStringLiteral("group_id")) && group.toString().isEmpty();
    if (!oneToOne && !isTrue(info.value(QStringLiteral("is_creator")))
        && !isTrue(info.value(QStringLiteral("is_admin")))
        && !isTrue(info.value(QStringLiteral("can_add_friend"))))
        return;
    emit avatarOpened(sender);
    // The map is passed as a parameter because a coroutine keeps its parameters in its own frame,
    // while captures live in the lambda object, which is gone once this statement ends.
    detached(
        [](QVariantMap params) -> QCoro::Task<> {
            co_await AppRouter::navigateTo(
                QStringLiteral("/pages/info"), NavigateOptions().withParams(params));
        }(sender),
        "message_list", "sender profile");
}

bool ChatMessageView::viewportEvent(QEvent *e)
{
    if (e->type() == QEvent::Leave)
        viewport()->unsetCursor();
    return QListView::viewportEvent(e);
}

// Finds the part that takes the press, the first match winning. In select mode a press anywhere on
// a row with a tick box counts as the tick. The base class is not called, so QListView's own
// handling of the current row and selection does not run.
void ChatMessageView::mousePressEvent(QMouseEvent *e)
{
    m_pressPart = Part::none;
    m_pressed = QPersistentModelIndex();
    const QModelIndex index = indexAt(e->position().toPoint());
    if (!index.isValid() || index.row() == 0) {
        e->accept();
        return;
    }
    const RowLayout &l = m_delegate->layoutOf(index);
    const QPoint local = e->position().toPoint() - visualRect(index).topLeft();
    if (e->button() != Qt::LeftButton) {
        // The text under a right click sees it, so that its selection stays for the menu.
        if (l.bubble && l.content.contains(local) && !(m_select && m_select->isOpen())) {
            const QVariantMap m = m_model->messageAt(index.row());
            l.bubble->mousePress(e, local - l.content.topLeft(), m,
                l.context(m.value(QStringLiteral("uuid")).toString(), &m_state, this,
                    int(m_clock.elapsed())));
        }
        e->accept();
        return;
    }
    // A persistent index follows the row if an older page is inserted above it between press and
    // release, and turns invalid if the row is removed.
    m_pressed = index;
    if (m_select && m_select->isOpen()) {
        if (!l.tick.isEmpty())
            m_pressPart = Part::tick;
        e->accept();
        return;
    }
    if (l.kind == RowLayout::Kind::notice) {
        if (NoticeMessage::linkAt(l.notice, local - l.noticeOrigin))
            m_pressPart = Part::link;
    } else if (l.avatar.contains(local)) {
        m_pressPart = Part::avatar;
    } else if (l.own && l.status_.contains(local) && StatusMark::takesTap(l.status)) {
        m_pressPart = Part::status;
    } else if (l.bubble && l.content.contains(local)) {
        const QVariantMap m = m_model->messageAt(index.row());
        const BubbleContext ctx = l.context(
            m.value(QStringLiteral("uuid")).toString(), &m_state, this, int(m_clock.elapsed()));
        if (l.bubble->mousePress(e, local - l.content.topLeft(), m, ctx))
            m_pressPart = Part::content;
    }
    e->accept();
}

void ChatMessageView::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    // While a bubble holds the press, moves go to it wherever the pointer is, so a drag can
    // continue past the row's edge.
    if (m_pressPart == Part::content && m_pressed.isValid()) {
        const QModelIndex index = m_pressed;
        const RowLayout &l = m_delegate->layoutOf(index);
        const QVariantMap m = m_model->messageAt(index.row());
        const BubbleContext ctx = l.context(
            m.value(QStringLiteral("uuid")).toString(), &m_state, this, int(m_clock.elapsed()));
        l.bubble->mouseMove(e, contentPos(index, l, pos), m, ctx);
        e->accept();
        return;
    }
    std::optional<Qt::CursorShape> cursor;
    const QModelIndex index = indexAt(pos);
    if (index.isValid() && index.row() > 0 && !(m_select && m_select->isOpen())) {
        const RowLayout &l = m_delegate->layoutOf(index);
        const QPoint local = pos - visualRect(index).topLeft();
        const QVariantMap m = m_model->messageAt(index.row());
        if (l.kind == RowLayout::Kind::notice) {
            if (NoticeMessage::linkAt(l.notice, local - l.noticeOrigin))
                cursor = Qt::PointingHandCursor;
        } else if (l.own && l.status_.contains(local) && StatusMark::takesTap(l.status)) {
            cursor = Qt::PointingHandCursor;
        } else if (l.bubble && l.content.contains(local)) {
            const BubbleContext ctx = l.context(
                m.value(QStringLiteral("uuid")).toString(), &m_state, this, int(m_clock.elapsed()));
            if (e->buttons() == Qt::NoButton)
                cursor = l.bubble->cursorAt(local - l.content.topLeft(), m, ctx);
            else
                l.bubble->mouseMove(e, local - l.content.topLeft(), m, ctx);
        }
    }
    if (cursor)
        viewport()->setCursor(*cursor);
    else
        viewport()->unsetCursor();
    e->accept();
}

void ChatMessageView::mouseReleaseEvent(QMouseEvent *e)
{
    // A release on the list takes the focus from the composer, and the list keeps the keys: for
    // scrolling, and for Ctrl+C when a text of these rows holds the selection.
    setFocus(Qt::MouseFocusReason);
    const Part part = std::exchange(m_pressPart, Part::none);
    const QModelIndex pressed = m_pressed;
    m_pressed = QPersistentModelIndex();
    const QModelIndex index = indexAt(e->position().toPoint());
    e->accept();
    if (!pressed.isValid())
        return;
    const RowLayout &l = m_delegate->layoutOf(pressed);
    const QVariantMap m = m_model->messageAt(pressed.row());
    const QPoint local = e->position().toPoint() - visualRect(pressed).topLeft();
    // Tick, avatar and status act only when the release is on the pressed row, and the last two
    // also need it within the same part, so sliding off cancels them. A bubble gets its release
    // wherever it lands, so that it can end a drag.
    switch (part) {
    case Part::content: {
        const BubbleContext ctx = l.context(
            m.value(QStringLiteral("uuid")).toString(), &m_state, this, int(m_clock.elapsed()));
        l.bubble->mouseRelease(e, local - l.content.topLeft(), m, ctx);
        return;
    }
    case Part::tick:
        if (index == pressed && m_select) {
            if (m_select->isTicked(m))
                m_select->cancelSelect(m);
            else
                m_select->select(m);
        }
        return;
    case Part::avatar:
        if (index == pressed && l.avatar.contains(local))
            tapAvatar(m);
        return;
    case Part::status:
        if (index == pressed && l.status_.contains(local))
            StatusMark::openResendSheet(m);
        return;
    case Part::link:
        if (const auto link = NoticeMessage::linkAt(l.notice, local - l.noticeOrigin))
            detached([](QString to) -> QCoro::Task<> { co_await AppRouter::navigateTo(to); }(*link),
                "message_list", "tip link");
        return;
    case Part::none:
        return;
    }
}

void ChatMessageView::mouseDoubleClickEvent(QMouseEvent *e)
{
    const QModelIndex index = indexAt(e->position().toPoint());
    e->accept();
    if (!index.isValid() || index.row() == 0 || (m_select && m_select->isOpen()))
        return;
    const RowLayout &l = m_delegate->layoutOf(index);
    const QPoint local = e->position().toPoint() - visualRect(index).topLeft();
    if (!l.bubble || !l.content.contains(local))
        return;
    const QVariantMap m = m_model->messageAt(index.row());
    const BubbleContext ctx = l.context(
        m.value(QStringLiteral("uuid")).toString(), &m_state, this, int(m_clock.elapsed()));
    // Qt sends a double click in place of the second press, so the press is recorded here as well;
    // without it, the moves and the release that follow would not be routed to this bubble as its
    // own.
    if (l.bubble->mouseDoubleClick(e, local - l.content.topLeft(), m, ctx))
        m_pressPart = Part::content, m_pressed = index;
}

// Down and End return early, as they lead away from the top. Up, Page Up and Home ask for a page
// here only when the value did not change: from 30, Up moves to 10 and onScrolled() asks, while at
// 0 nothing moves and the ask comes from here.
bool ChatMessageView::scrollByKey(QKeyEvent *e)
{
    QScrollBar *bar = verticalScrollBar();
    const int before = bar->value();
    switch (e->key()) {
    case Qt::Key_PageUp:
        bar->setValue(bar->value() - bar->pageStep());
        break;
    case Qt::Key_PageDown:
        bar->setValue(bar->value() + bar->pageStep());
        break;
    // The arrows scroll too, rather than move a current row the list does not show.
    case Qt::Key_Up:
        bar->setValue(bar->value() - bar->singleStep());
        break;
    case Qt::Key_Down:
        bar->setValue(bar->value() + bar->singleStep());
        return true;
    case Qt::Key_Home:
        bar->setValue(bar->minimum());
        break;
    case Qt::Key_End:
        bar->setValue(bar->maximum());
        return true;
    default:
        return false;
    }
    // A move up asked already; at the top nothing moved.
    if (e->key() != Qt::Key_PageDown && bar->value() == before)
        askOlderPageAtTop();
    return true;
}

void ChatMessageView::keyPressEvent(QKeyEvent *e)
{
    // Keys go to the text that holds the window's selection, when it is one of these rows.
    const QString key = TextSelectionOwner::instance().key();
    const int row = key.isEmpty() ? -1 : m_model->rowOf(key);
    // Rules out the footer as well as -1, which stands for no selection or one whose row is not
    // loaded.
    if (row > 0) {
        const RowLayout &l = m_delegate->layoutOf(m_model->index(row));
        if (l.bubble) {
            const QVariantMap m = m_model->messageAt(row);
            const BubbleContext ctx = l.context(key, &m_state, this, int(m_clock.elapsed()));
            if (l.bubble->keyPress(e, m, ctx)) {
                e->accept();
                return;
            }
        }
    }
    if (e->modifiers() == Qt::NoModifier && scrollByKey(e)) {
        e->accept();
        return;
    }
    QListView::keyPressEvent(e);
}

void ChatMessageView::contextMenuEvent(QContextMenuEvent *e)
{
    const QPoint pos = viewport()->mapFromGlobal(e->globalPos());
    const QModelIndex index = indexAt(pos);
    e->accept();
    if (!index.isValid() || index.row() == 0 || (m_select && m_select->isOpen()))
        return;
    const RowLayout &l = m_delegate->layoutOf(index);
    const QPoint local = pos - visualRect(index).topLeft();
    if (!l.bubble || !l.frame.contains(local))
        return;
    const QVariantMap m = m_model->messageAt(index.row());
    const BubbleContext ctx = l.context(
        m.value(QStringLiteral("uuid")).toString(), &m_state, this, int(m_clock.elapsed()));
    // A text keeps (or takes) the selection for its own menu; any other menu ends it.
    std::optional<QuilMenuEntries> entries
        = l.bubble->contextMenu(local - l.content.topLeft(), m, ctx);
    // No value means the bubble has no menu of its own, and the message menu takes its place. An
    // empty list is different: there is nothing to offer, and no menu opens.
    if (!entries) {
        Global::hideTextToolbar();
        entries = MessageToolbar::menu(
            m, MessageToolbar::flagsFor(m, RecallRule::canRecall(m)), m_select);
    }
    if (entries->isEmpty())
        return;
    // popup() returns at once, so the menu lives on the heap and deletes itself when closed; the
    // view as its parent removes it if the view goes first.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QuilPopMenu::makeDesktopMenu(*entries, menu);
    menu->popup(e->globalPos());
}
