/*
 * Pages through the chats that match the text: fetch() asks for one page of per-chat results,
 * rowOf() makes the rows, and leadingRows() puts a caption above them.
 */
#include "contacts/search_chat_page.h"

#include "contacts/search_rows.h"
#include "foundation/lg.h"
#include "messaging/im_message_action.h"
#include "messaging/model/chat_model.h"

SearchChatPage::SearchChatPage(const QString &text, QWidget *parent)
    : PagedSearchPage(text, QStringLiteral("Search chat records"), parent)
{
    setObjectName(QStringLiteral("SearchChatPage"));
    // Null because this page, unlike SearchChatDetailsPage, has no header block.
    start(nullptr);
}

QCoro::Task<DbRows> SearchChatPage::fetch(QString text, qint64 offset)
{
    co_return co_await ImMessageAction::model().searchCount(text, kPageSize, offset);
}

SearchRow SearchChatPage::rowOf(const DbRow &row) const
{
    return SearchRows::chat(row, searchText(), false);
}

QList<SearchRow> SearchChatPage::leadingRows() const
{
    return { SearchRows::caption(lg(QStringLiteral("Chat records"))) };
}
