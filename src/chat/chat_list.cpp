/*
 * Shows the chats handed to setChats() and keeps their painted look up to date. Most changes end
 * in a viewport repaint, because the delegate works out times, texts and selection anew for each
 * paint. Three timers drive the rest: one for the minute, one that ends a scroll, one that steps
 * the spinner. While the user scrolls, the engine is told so once at the start and once at the
 * end, and hiding or destroying the list has to close that pair as well. Clicks and menu entries
 * start detached tasks, which get copies of the row's data.
 */
#include "chat/chat_list.h"

#include "chat/chat_item.h"
#include "chat/chat_item_delegate.h"
#include "chat/chat_list_menu.h"
#include "chat/chat_list_model.h"
#include "foundation/app_notifier.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "messaging/chat_logic.h"
#include "messaging/im_message_action.h"
#include "shell/components/asset_icon.h"
#include "shell/components/avatar_image_loader.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_font.h"
#include "shell/components/quil_menu.h"
#include "shell/components/quil_pop_menu.h"
#include "shell/components/row_list_view.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimeZone>

namespace {
const QString kEmptyImage = QStringLiteral("assets/images/no_message_2.png");
} // namespace

ChatList::ChatList(QWidget *parent)
    : QListView(parent)
    , m_model(new ChatListModel(this))
    , m_delegate(new ChatItemDelegate(this))
{
    setObjectName(QStringLiteral("chatList"));
    RowListView::setUp(this);
    // The view may take one row's size for all of them, which holds because the delegate gives
    // each row the same height.
    setUniformItemSizes(true);
    setAttribute(Qt::WA_Hover);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, AppTheme::current().pageBackground);
    pal.setColor(QPalette::Window, AppTheme::current().pageBackground);
    setPalette(pal);
    setModel(m_model);
    setItemDelegate(m_delegate);
    verticalScrollBar()->setSingleStep(ChatItemDelegate::rowHeight() / 2);

    connect(this, &QAbstractItemView::clicked, this,
        [this](const QModelIndex &index) { openRow(index.row()); });

    // Single shot, since the distance to the next minute is worked out afresh each time.
    m_minuteTimer.setSingleShot(true);
    connect(&m_minuteTimer, &QTimer::timeout, this, &ChatList::onMinute);
    m_scrollIdle.setSingleShot(true);
    connect(&m_scrollIdle, &QTimer::timeout, this, &ChatList::endInteraction);
    // Pressing the slider counts as scrolling before it moves. The release starts the idle
    // countdown, which onScrolled() holds back while the slider is down.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatList::onScrolled);
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, &ChatList::onScrolled);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
        [this] { m_scrollIdle.start(scrollIdleMs); });

    // The spinner of sending rows turns only while such a row is painted.
    m_spinner.setInterval(spinnerStepMs);
    // Each tick clears the flag and asks for a repaint; a sending row painted in between sets it
    // again. If none was painted by the next tick, the timer stops. Twelve steps of 80 ms make one
    // turn in 960 ms.
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        if (!m_spinnerSeen) {
            m_spinner.stop();
            return;
        }
        m_spinnerSeen = false;
        m_delegate->setSpinnerPhase(++m_spinnerPhase);
        viewport()->update();
    });
    m_delegate->setOnSpinnerPainted([this] {
        m_spinnerSeen = true;
        if (!m_spinner.isActive())
            m_spinner.start();
    });

    // The loader's notice is not matched to a row, so each loaded image repaints the whole
    // viewport.
    connect(&AvatarImageLoader::instance(), &AvatarImageLoader::finished, this,
        [this](const QString &, bool ok) {
            if (ok)
                viewport()->update();
        });

    // The row texts are looked up while painting: a new language needs only a repaint.
    connect(&AppNotifier::instance(), &AppNotifier::changed, viewport(),
        [this] { viewport()->update(); });

    m_pageListener = ChatLogic::addChatPageListListener(this, [this] { updateSelection(); });
    // Run once by hand as well, for chat pages that are already open.
    updateSelection();

    // Nothing is taken from the query here; rows reach the list through setChats().
    detached(ImMessageAction::queryChatList(), "chat_list", "chat list reload");
    scheduleMinuteRefresh();
}

ChatList::~ChatList()
{
    // The listener captures this list, so it must be gone before the members are.
    ChatLogic::removeChatPageListListener(m_pageListener);
    // A scroll cut short by the page going away must not hold the engine's reloads.
    if (m_interacting)
        ImMessageAction::setChatListInteracting(false);
}

void ChatList::setChats(const QVariantList &chats)
{
    const bool wasEmpty = isShowingEmptyState();
    m_model->setChats(chats);
    // The model's notices repaint the rows; the empty state comes and goes with the first row.
    if (wasEmpty != isShowingEmptyState())
        viewport()->update();
}

bool ChatList::isRowSelected(int row) const
{
    return m_delegate->isSelected(m_model->chatAt(row));
}

bool ChatList::isShowingEmptyState() const
{
    return m_model->rowCount() == 0;
}

// The menu deletes itself on closing, which nulls the guarded pointer. That deletion is deferred,
// so a closed menu can still exist for a moment; the visibility check leaves it out.
QMenu *ChatList::openMenu() const
{
    return m_menu && m_menu->isVisible() ? m_menu.data() : nullptr;
}

// Drops the seconds and adds 61: 10:15:42.500 becomes 10:15:00, then 10:16:01, which leaves 18500
// ms. The minute is built in the time zone of `now`, or the distance would be off by the
// difference between the zones. The lower bound keeps the timer from getting zero or a negative
// time.
std::chrono::milliseconds ChatList::untilNextMinute(const QDateTime &now)
{
    const QTime t = now.time();
    const QDateTime minute(now.date(), QTime(t.hour(), t.minute(), 0), now.timeZone());
    const qint64 left = now.msecsTo(minute.addSecs(61));
    return std::chrono::milliseconds(qMax<qint64>(1, left));
}

void ChatList::scheduleMinuteRefresh()
{
    m_minuteTimer.start(untilNextMinute(QDateTime::currentDateTime()));
}

// update() only queues the repaint, so timesRefreshed is emitted before the new times are on
// screen.
void ChatList::onMinute()
{
    // Only the texts of the times move; the rows keep their size.
    viewport()->update();
    emit timesRefreshed();
    scheduleMinuteRefresh();
}

// A stopped timer means the list was hidden and its times may be old. At the first show the
// constructor's timer is still running and nothing needs doing.
void ChatList::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    if (!m_minuteTimer.isActive()) {
        viewport()->update();
        scheduleMinuteRefresh();
    }
}

void ChatList::hideEvent(QHideEvent *event)
{
    QListView::hideEvent(event);
    // Nothing to keep up while the list cannot be seen.
    m_minuteTimer.stop();
    // Needs no restart in showEvent(): the next painted sending row starts it again.
    m_spinner.stop();
    if (m_interacting) {
        m_scrollIdle.stop();
        endInteraction();
    }
}

// The engine hears of the first movement only. Each further one restarts the countdown: changes at
// 0, 50 and 100 ms end the scroll at 250 ms. A slider held still has no countdown, so the hold
// lasts until it is released.
void ChatList::onScrolled()
{
    if (!m_interacting) {
        m_interacting = true;
        ImMessageAction::setChatListInteracting(true);
    }
    if (!verticalScrollBar()->isSliderDown())
        m_scrollIdle.start(scrollIdleMs);
    else
        m_scrollIdle.stop();
}

// May be called when no scroll is on; the flag lets one end through for each start.
void ChatList::endInteraction()
{
    if (!m_interacting)
        return;
    m_interacting = false;
    ImMessageAction::setChatListInteracting(false);
}

// Builds the set anew instead of adding to it, so closed pages drop out. The page keys are
// compared with ChatItem::chatKeyOf() of each row.
void ChatList::updateSelection()
{
    QSet<QString> open;
    for (const ChatCacheData &page : ChatLogic::chatPageList())
        open.insert(page.chatKey);
    m_delegate->setOpenChats(std::move(open));
    viewport()->update();
}

void ChatList::openRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The parameters are passed as an argument, not captured: a coroutine keeps its arguments in
    // its own frame, while the lambda's captures would die with the temporary lambda.
    detached(
        [](QVariantMap params) -> QCoro::Task<> { co_await AppRouter::toChat(std::move(params)); }(
                                   ChatItem::openParams(m_model->chatAt(row))),
        "chat_list", "open chat");
}

void ChatList::showRowMenu(int row, const QPoint &globalPos)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    Global::hideTextToolbar();
    // Summary and key are copied when the menu opens. Rows may move while it is up, so the action
    // finds its row by key and not by number.
    const QVariantMap chat = m_model->chatAt(row);
    const QString key = m_model->keyAt(row);
    // The action may outlive the list; the guarded pointer then turns null instead of dangling.
    QPointer<ChatListModel> model(m_model);
    QuilMenuEntries entries;
    for (const ChatMenuEntry &e : ChatListMenu::entries(chat)) {
        if (e.action == ChatMenuEntry::Action::separator) {
            entries.append(QuilMenuSeparator::make());
            continue;
        }
        const auto action = e.action;
        entries.append(QuilMenuItem::make(e.text, {}, [action, chat, key, model] {
            detached(ChatListMenu::run(action, chat, key, model), "chat_list", "row menu");
        }));
    }
    // Only one row menu is kept; an earlier one still alive is deleted from the event loop.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu(this);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    QuilPopMenu::makeDesktopMenu(entries, m_menu);
    // popup() returns at once, so the menu has to live on the heap and the entries carry their own
    // copies.
    m_menu->popup(globalPos);
}

void ChatList::contextMenuEvent(QContextMenuEvent *event)
{
    // indexAt() expects viewport coordinates. A click below the last row gives an invalid index
    // and opens no menu.
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (!index.isValid())
        return;
    showRowMenu(index.row(), event->globalPos());
    event->accept();
}

void ChatList::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    if (!isShowingEmptyState())
        return;
    // The empty state stands in the middle of the list, which has nothing to scroll.
    const AppTheme &t = AppTheme::current();
    // In a scroll area the painter has to open on the viewport, not on the widget itself.
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = QuilFont::fromStyle(t.bodyLarge);
    const qreal textHeight = QFontMetricsF(font).height();
    const qreal side = qMin<qreal>(r(kEmptyImageSize), viewport()->width());
    const qreal block = side + r(kEmptyTextGap) + textHeight;
    // Image, gap and text are centred as one block: 500 in a viewport of 800 starts at 150. In a
    // lower viewport it starts at the top and runs out at the bottom.
    const qreal top = qMax<qreal>(0, (viewport()->height() - block) / 2);
    const QRectF image((viewport()->width() - side) / 2, top, side, side);
    AssetIcon::paint(p, image, kEmptyImage);
    p.setFont(font);
    p.setPen(t.bodyLarge.color);
    p.drawText(QRectF(0, image.bottom() + r(kEmptyTextGap), viewport()->width(), textHeight),
        Qt::AlignCenter | Qt::TextSingleLine, lg(QStringLiteral("No message")));
}
