/*
 * Runs the paged history of one chat. The constructor wires model, view, scroll and select state
 * together, then starts the first load. Loads go through ChatLogic, changes in the number of rows
 * lead to a new count, and hasMore() compares that count with the rows shown to set the footer.
 * m_loading starts out true and keeps older pages from loading beside another load. The widget can
 * be destroyed during a co_await, so its coroutines check a QPointer before touching members
 * again.
 */
#include "chat/message_list/message_list.h"

#include "chat/message_list/chat_history_viewport.h"
#include "chat/message_list/chat_message_model.h"
#include "chat/message_list/chat_message_scroll.h"
#include "chat/message_list/chat_message_view.h"
#include "chat/message_list/list_select_state.h"
#include "foundation/detached_task.h"
#include "messaging/chat_logic.h"
#include "messaging/chat_message_rows.h"
#include "messaging/im_message_action.h"

#include <QDebug>
#include <QVBoxLayout>

namespace {

// A coroutine of its own, not a lambda's body: the step may be dropped while it runs, and a
// lambda's captures would go with it.
QCoro::Task<> deleteTicked(
    QPointer<MessageList> self, QPointer<ListSelectState> state, QString chatKey)
{
    // deleteSelectedMessage() is given only the chat key, so a state that keeps the ticks itself
    // must put them into the rows first.
    if (state)
        state->writeTicks(chatKey);
    co_await ChatLogic::deleteSelectedMessage(chatKey);
    // The deletion runs on when the list is closed meanwhile; only the count needs a living list.
    if (self)
        co_await self->queryCount();
}

} // namespace

MessageList::MessageList(
    const QVariantMap &chat, ChatMessageScroll *scroll, ListSelectState *select, QWidget *parent)
    : QWidget(parent)
    , m_chat(chat)
    , m_chatKey(chat.value(QStringLiteral("uuid")).toString())
    , m_rows(ChatLogic::getMessageRows(m_chatKey))
    , m_scroll(scroll)
    , m_select(select)
{
    m_model = new ChatMessageModel(m_rows, this);
    m_view = new ChatMessageView(m_model, this);
    m_view->setChatInfo([key = m_chatKey] { return ChatLogic::getInfo(key).value(); });
    m_view->setSelectState(select);
    m_view->olderPageInFlight = [this] { return m_loading; };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_spinner = new ChatHistoryViewport(this);
    if (scroll)
        scroll->attach(m_view);

    connect(m_view, &ChatMessageView::olderPageWanted, this,
        [this] { detached(loadOlderHistory(), "message_list", "older page"); });
    // The first load counts once at its end: a count per notice of an open would queue on the
    // database in front of the open's own reads.
    const auto recount = [this] {
        if (m_firstLoad)
            m_countStale = true;
        else
            detached(queryCount(), "message_list", "count");
    };
    // Only signals that change the number of rows are connected, so a change within a row, such as
    // a tick, starts no count.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, recount);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, recount);
    connect(m_model, &QAbstractItemModel::modelReset, this, recount);
    connect(&ChatLogic::getInfo(m_chatKey), &NotifierBase::changed, m_view->viewport(),
        [this] { m_view->viewport()->update(); });
    if (select) {
        connect(select, &ListSelectState::changed, this, &MessageList::onSelectChanged);
        // The step is stored in the select state and may outlive this widget, so it holds guarded
        // pointers and its own copy of the key.
        QPointer<MessageList> self(this);
        QPointer<ListSelectState> state(select);
        select->setDeleteStep(
            [self, state, key = m_chatKey] { return deleteTicked(self, state, key); });
    }
    updateFooter();
    // A QCoro task runs at once up to its first suspension, so the members it uses must be set by
    // now.
    detached(loadInitialHistory(), "message_list", "first load");
}

MessageList::~MessageList()
{
    if (m_scroll)
        m_scroll->detach(m_view);
    // Takes the step back, so the select state no longer holds one made for a closed list.
    if (m_select)
        m_select->setDeleteStep({});
}

void MessageList::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    m_spinner->setGeometry(rect());
}

bool MessageList::hasMore() const
{
    const int shown = m_model->messageCount();
    if (shown == 0)
        return false;
    // With 40 rows shown of 100 stored there is more. With all 100 shown, the answer depends on
    // whether the service's history is fully synced.
    if (shown < m_count)
        return true;
    return !ImMessageAction::isChatHistoryFullySynced(m_chat);
}

void MessageList::updateFooter()
{
    const bool any = m_model->messageCount() > 0;
    m_model->setFooter({ any, hasMore(), m_loading });
    // The large spinner is for a first load with nothing to show; once there are rows, the footer
    // shows loading instead.
    m_spinner->setVisible(!any && m_firstLoad);
    m_spinner->raise();
}

QCoro::Task<> MessageList::queryCount()
{
    QPointer<MessageList> self(this);
    // The copy lives in the coroutine's frame, so the awaited call does not depend on a member of
    // a widget that may go away.
    const QVariantMap chat = m_chat;
    const qint64 count = co_await ImMessageAction::getMessageCount(chat);
    if (!self)
        co_return;
    m_count = count;
    updateFooter();
}

QCoro::Task<> MessageList::loadInitialHistory()
{
    QPointer<MessageList> self(this);
    const QVariantMap chat = m_chat;
    try {
        co_await ChatLogic::queryInitialMessage(chat);
    } catch (const std::exception &e) {
        // A failed load is only logged: the messages already stored are still counted and the
        // first load still ends.
        qWarning().noquote() << "Failed to load initial chat history: " << e.what();
    }
    if (!self)
        co_return;
    try {
        do {
            // Cleared before counting, so a row change during the count sets it again and causes
            // another round. `self` is tested first, since the flag is a member.
            m_countStale = false;
            co_await queryCount();
        } while (self && m_countStale);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Failed to count the chat's messages: " << e.what();
    }
    if (!self)
        co_return;
    m_loading = false;
    m_firstLoad = false;
    updateFooter();
    emit firstLoadEnded();
}

QCoro::Task<> MessageList::loadOlderHistory()
{
    if (m_loading || !hasMore())
        co_return;
    QPointer<MessageList> self(this);
    // Set before the first suspension, so a second request from the view returns at the check
    // above.
    m_loading = true;
    updateFooter();
    const QVariantMap chat = m_chat;
    try {
        co_await ChatLogic::queryMessage(chat);
        if (self)
            co_await self->queryCount();
    } catch (const std::exception &e) {
        qWarning().noquote() << "Failed to load older chat history: " << e.what();
    }
    if (!self)
        co_return;
    // Reached after a failure too, which lets the view ask for the page again.
    m_loading = false;
    updateFooter();
    emit olderPageLoaded();
}

void MessageList::onSelectChanged()
{
    if (!m_select || !m_rows || m_select->keepsTicks())
        return;
    const QVariantMap data = m_select->selectedData();
    const bool flag = m_select->selectedFlag();
    const QString uuid = data.value(QStringLiteral("uuid")).toString();
    const bool cleared = !data.contains(QStringLiteral("uuid"));
    if (cleared) {
        // The selection was cleared: every tick goes.
        QStringList ticked;
        // The uuids are gathered first, so patch() does not change rows while they are being
        // walked.
        for (int i = 0; i < m_rows->count(); ++i) {
            const QVariantMap m = m_rows->at(i);
            if (m.value(QStringLiteral("selected")).toBool())
                ticked << m.value(QStringLiteral("uuid")).toString();
        }
        for (const QString &u : ticked)
            m_rows->patch(u, { { QStringLiteral("selected"), false } });
        return;
    }
    const int row = m_rows->indexOf(uuid);
    // A message that is not loaded is skipped, and so is one whose tick already matches, which
    // spares a needless patch.
    if (row >= 0 && m_rows->at(row).value(QStringLiteral("selected")).toBool() != flag)
        m_rows->patch(uuid, { { QStringLiteral("selected"), flag } });
}
