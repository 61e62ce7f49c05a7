/*
 * Reads the contacts that match the text from the local database and shows them in one list. An
 * edit raises m_sequence and, unless the text is empty, starts searchContact(), which compares the
 * number again after its wait, so only the newest search reaches showContacts(). An empty text
 * skips the database and shows the hint.
 */
#include "contacts/search_contact_page.h"

#include "contacts/search_result_list.h"
#include "contacts/search_rows.h"
#include "foundation/lg.h"
#include "messaging/model/contact_model.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

SearchContactPage::SearchContactPage(const QString &text, QWidget *parent)
    : SearchPopupPage(text, QStringLiteral("Search contacts"), parent)
    , m_list(new SearchResultList(this))
{
    setObjectName(QStringLiteral("SearchContactPage"));
    column()->addWidget(m_list, 1);
    column()->addWidget(noneView(), 1);
    onSearch();
}

void SearchContactPage::onSearch()
{
    // Raised before the empty check, so clearing the text also outdates a search still waiting.
    ++m_sequence;
    if (searchText().isEmpty()) {
        showContacts({});
        return;
    }
    searchContact();
}

QCoro::Task<> SearchContactPage::searchContact()
{
    // The page can be closed during the wait; self must be tested before m_sequence, which is a
    // member.
    QPointer<SearchContactPage> self(this);
    const quint64 sequence = m_sequence;
    const QString pattern = ImDb::likeContains(searchText());
    ModelQuery q;
    q.where = "name LIKE ? ESCAPE '\\' OR user_nick LIKE ? ESCAPE '\\'";
    q.whereArgs << pattern << pattern;
    DbRows rows;
    try {
        rows = co_await ContactModel().getData(std::move(q));
    } catch (const std::exception &e) {
        // A failed read leaves the previous list on screen and emits nothing.
        qWarning("[search] contacts not read: %s", e.what());
        co_return;
    }
    if (!self || sequence != m_sequence)
        co_return;
    QVariantList contacts;
    for (const DbRow &row : rows)
        contacts.append(row);
    showContacts(contacts);
}

void SearchContactPage::showContacts(const QVariantList &contacts)
{
    m_contacts = contacts;
    QList<SearchRow> rows;
    if (!contacts.isEmpty())
        rows.append(SearchRows::caption(lg(QStringLiteral("Contacts"))));
    for (const QVariant &c : contacts)
        rows.append(SearchRows::contact(c.toMap(), searchText()));
    m_list->resultModel()->setRows(std::move(rows));
    m_list->setVisible(!contacts.isEmpty());
    showNone(contacts.isEmpty());
    emit searched();
}
