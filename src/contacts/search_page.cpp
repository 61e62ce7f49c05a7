/*
 * Runs three independent lookups for one text and merges their answers into a single sectioned
 * list. onSearch() tells each LatestLookup that the text changed; a lookup gets the text through
 * its first callback, runs its static search coroutine and hands the result to its last callback.
 * That callback replaces one of the three stored lists and calls rebuild(), which draws all
 * sections again from what is stored.
 */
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
#include <QVBoxLayout>

#include <sqlite3.h>

namespace {
// Gives the database rows the same type as the groups from the service, so one LatestLookup type
// and one section builder serve all three.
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
    , m_contactLookup([this] { return searchText(); }, &SearchPage::searchContact,
          [this](QVariantList rows) {
              // Only this lookup's list changes, so a slow answer from the service does not hold
              // back the local results.
              m_contacts = std::move(rows);
              rebuild();
          })
    , m_chatLookup([this] { return searchText(); }, &SearchPage::searchChat,
          [this](QVariantList rows) {
              m_chats = std::move(rows);
              rebuild();
          })
    , m_groupLookup([this] { return searchText(); }, &SearchPage::searchGroup,
          [this](QVariantList groups) {
              m_groups = std::move(groups);
              rebuild();
          })
{
    setObjectName(QStringLiteral("SearchPage"));
    column()->addWidget(m_list, 1);
    column()->addWidget(noneView(), 1);
    // The text is still empty here, so this shows the hint.
    rebuild();
}

void SearchPage::onSearch()
{
    // Cleared at once for an empty text; for other texts the old results stay until their lookup
    // answers, redrawn with the new keyword.
    if (searchText().isEmpty()) {
        m_contacts.clear();
        m_groups.clear();
        m_chats.clear();
    }
    rebuild();
    m_contactLookup.textChanged();
    m_chatLookup.textChanged();
    m_groupLookup.textChanged();
}

QCoro::Task<std::optional<QVariantList>> SearchPage::searchContact(QString text, Superseded)
{
    // No matches give an empty list, a failed read gives nullopt, so the two can be told apart.
    try {
        co_return listOf(co_await ContactModel().getSearchList(text));
    } catch (const std::exception &e) {
        qWarning("[search] contacts not read: %s", e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QVariantList>> SearchPage::searchChat(QString text, Superseded superseded)
{
    // The records search reads every message: a superseded one stops where it is.
    try {
        co_return listOf(
            co_await ImMessageAction::model().searchCount(text, kLimit, 0, std::move(superseded)));
    } catch (const DbError &e) {
        // SQLite reports this code for a query that was stopped on request, which is normal for a
        // superseded search and not worth a warning.
        if (e.code() != SQLITE_INTERRUPT)
            qWarning("[search] chat records not read: %s", e.what());
    } catch (const std::exception &e) {
        qWarning("[search] chat records not read: %s", e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QVariantList>> SearchPage::searchGroup(QString text, Superseded)
{
    try {
        const ResponseMap answer = co_await ChatApi::getGroupList(text, 1, kLimit);
        const QVariant data = answer.data();
        if (answer.isSuccess() && data.typeId() == QMetaType::QVariantList)
            co_return data.toList();
    } catch (const std::exception &e) {
        qInfo("[search] groups not found: %s", e.what());
    }
    co_return std::nullopt;
}

void SearchPage::rebuild()
{
    const QString text = searchText();
    QList<SearchRow> rows;
    // A section without results adds neither caption nor link; two contacts alone give four rows:
    // caption, two results, link.
    auto section = [&](const char *caption, const QVariantList &results, auto makeRow,
                       const char *more, std::function<void()> openMore) {
        if (results.isEmpty())
            return;
        rows.append(SearchRows::caption(lg(QLatin1String(caption))));
        for (const QVariant &v : results)
            rows.append(makeRow(v.toMap()));
        rows.append(SearchRows::more(lg(QLatin1String(more)), std::move(openMore)));
    };
    // The link keeps its own copy of the text, so the page it opens searches for what these rows
    // were built with.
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
    // Read before the move below, which leaves rows unspecified.
    const bool empty = rows.isEmpty();
    m_list->resultModel()->setRows(std::move(rows));
    m_list->setVisible(!empty);
    showNone(empty);
    emit resultsChanged();
}
