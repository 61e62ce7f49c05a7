#include "contacts/search_page.h"

#include "contacts/search_chat_page.h"
#include "contacts/search_contact_page.h"
#include "contacts/search_group_chats_page.h"
#include "contacts/search_result_list.h"
#include "contacts/search_rows.h"
#include "foundation/api/chat_api.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "messaging/im_message_action.h"
#include "messaging/model/chat_model.h"
#include "messaging/model/contact_model.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {
QVariantList listOf(const DbRows &rows)
{
    QVariantList out;
    for (const DbRow &r : rows)
        out.append(r);
    return out;
}
} // namespace

SearchPage::SearchPage(QWidget *parent)
    : SearchPopupPage(QString(), QStringLiteral("Search contacts and chat records"), parent)
    , m_list(new SearchResultList(this))
{
    setObjectName(QStringLiteral("SearchPage"));
    column()->addWidget(m_list, 1);
    column()->addWidget(noneView(), 1);
    rebuild();
}

void SearchPage::onSearch()
{
    ++m_contactSeq;
    ++m_chatSeq;
    ++m_groupSeq;
    if (searchText().isEmpty()) {
        m_contacts.clear();
        m_groups.clear();
        m_chats.clear();
        rebuild();
        return;
    }
    rebuild();
    searchContact();
    searchChat();
    searchGroup();
}

QCoro::Task<> SearchPage::searchContact()
{
    QPointer<SearchPage> self(this);
    const quint64 seq = m_contactSeq;
    DbRows rows;
    try {
        rows = co_await ContactModel().getSearchList(searchText());
    } catch (const std::exception &e) {
        qWarning("[search] contacts not read: %s", e.what());
        co_return;
    }
    if (!self || seq != m_contactSeq)
        co_return;
    m_contacts = listOf(rows);
    rebuild();
}

QCoro::Task<> SearchPage::searchChat()
{
    QPointer<SearchPage> self(this);
    const quint64 seq = m_chatSeq;
    DbRows rows;
    try {
        rows = co_await ImMessageAction::model().searchCount(searchText(), kLimit, 0);
    } catch (const std::exception &e) {
        qWarning("[search] chat records not read: %s", e.what());
        co_return;
    }
    if (!self || seq != m_chatSeq)
        co_return;
    m_chats = listOf(rows);
    rebuild();
}

QCoro::Task<> SearchPage::searchGroup()
{
    QPointer<SearchPage> self(this);
    const quint64 seq = m_groupSeq;
    QVariant data;
    try {
        const ResponseMap answer = co_await ChatApi::getGroupList(searchText(), 1, kLimit);
        if (!answer.isSuccess())
            co_return;
        data = answer.data();
    } catch (const std::exception &e) {
        qInfo("[search] groups not found: %s", e.what());
        co_return;
    }
    if (!self || seq != m_groupSeq || data.typeId() != QMetaType::QVariantList)
        co_return;
    m_groups = data.toList();
    rebuild();
}

void SearchPage::rebuild()
{
    const QString text = searchText();
    QList<SearchRow> rows;
    auto section = [&](const char *caption, const QVariantList &results, auto makeRow,
                       const char *more, std::function<void()> openMore) {
        if (results.isEmpty())
            return;
        rows.append(SearchRows::caption(lg(QLatin1String(caption))));
        for (const QVariant &v : results)
            rows.append(makeRow(v.toMap()));
        rows.append(SearchRows::more(lg(QLatin1String(more)), std::move(openMore)));
    };
    section(
        "Contacts", m_contacts, [&](const QVariantMap &m) { return SearchRows::contact(m, text); },
        "More contacts", [text] { UI::fullScreenPopup(new SearchContactPage(text)); });
    section(
        "Group chats", m_groups, [&](const QVariantMap &m) { return SearchRows::group(m, text); },
        "More group chats", [text] { UI::fullScreenPopup(new SearchGroupChatsPage(text)); });
    section(
        "Chat records", m_chats,
        [&](const QVariantMap &m) { return SearchRows::chat(m, text, true); }, "More chat records",
        [text] { UI::fullScreenPopup(new SearchChatPage(text)); });
    const bool empty = rows.isEmpty();
    m_list->resultModel()->setRows(std::move(rows));
    m_list->setVisible(!empty);
    showNone(empty);
    emit resultsChanged();
}
