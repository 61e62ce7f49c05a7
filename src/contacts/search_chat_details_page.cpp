/*
 * Lists the matching records of one chat below a fixed header row that opens that chat. The
 * constructor fills a small two-row list for the header and passes it to start() as its last step,
 * once m_chat and m_current are set. From then on fetch() supplies the raw rows for an offset and
 * rowOf() turns each into a list row.
 */
#include "contacts/search_chat_details_page.h"

#include "contacts/search_result_list.h"
#include "contacts/search_rows.h"
#include "foundation/app_router.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "messaging/chat_logic.h"
#include "messaging/im_message_action.h"
#include "messaging/model/chat_model.h"

#include <QVBoxLayout>

SearchChatDetailsPage::SearchChatDetailsPage(
    const QVariantMap &chat, const QString &text, QWidget *parent)
    : PagedSearchPage(text, QStringLiteral("Search chat records"), parent)
    , m_chat(chat)
{
    setObjectName(QStringLiteral("SearchChatDetailsPage"));
    auto *block = new QWidget(this);
    auto *blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(0, 0, 0, qRound(r(20)));
    blockColumn->setSpacing(0);
    m_current = new SearchResultList(block);
    m_current->setObjectName(QStringLiteral("currentChat"));
    m_current->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SearchRow row;
    row.title = m_chat.value(QStringLiteral("title")).toString();
    row.accentTitle = true;
    row.arrow = true;
    row.hover = false;
    row.avatar = m_chat;
    // The action owns a copy of the map, so it needs nothing from the page when it runs.
    row.onTap = [chat = m_chat] { AppRouter::toChat(chat); };
    m_current->resultModel()->setRows(
        { SearchRows::caption(lg(QStringLiteral("Current chat"))), row });
    // One caption and one item give 40 + 60 = 100; a further header row must be added to this sum.
    m_current->setFixedHeight(SearchResultDelegate::heightOf(SearchRow::Kind::caption)
        + SearchResultDelegate::heightOf(SearchRow::Kind::item));
    blockColumn->addWidget(m_current);
    start(block);
}

QCoro::Task<DbRows> SearchChatDetailsPage::fetch(QString text, qint64 offset)
{
    // The same key serves both searches; only the kind of chat decides which one runs.
    const QString key = ChatLogic::getUUID(m_chat);
    if (ChatLogic::isGroupChat(m_chat))
        co_return co_await ImMessageAction::model().searchGroup(text, key, offset);
    co_return co_await ImMessageAction::model().search(text, key, offset);
}

SearchRow SearchChatDetailsPage::rowOf(const DbRow &row) const
{
    return SearchRows::record(row, searchText());
}
