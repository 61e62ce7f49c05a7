// The global search: each edit looks the text up at once in the contacts, the chat records and
// the user's groups, and shows the first few of each with a link to all of them. Each of the
// three runs one lookup at a time: texts typed meanwhile are skipped for the newest one.
#pragma once

#include "contacts/latest_lookup.h"
#include "contacts/search_popup_page.h"

#include <QVariantList>

#include <qcorotask.h>

class SearchResultList;

class SearchPage : public SearchPopupPage {
    Q_OBJECT
public:
    static constexpr int kLimit = 5;

    explicit SearchPage(QWidget *parent = nullptr);

    const QVariantList &contactResults() const { return m_contacts; }
    const QVariantList &groupResults() const { return m_groups; }
    const QVariantList &chatResults() const { return m_chats; }
    SearchResultList *list() const { return m_list; }
    // A lookup of one of the three runs.
    bool isSearching() const
    {
        return m_contactLookup.isRunning() || m_chatLookup.isRunning() || m_groupLookup.isRunning();
    }

signals:
    // One of the three lists took an answer.
    void resultsChanged();

protected:
    void onSearch() override;

private:
    using Superseded = LatestLookup<QVariantList>::Superseded;
    static QCoro::Task<std::optional<QVariantList>> searchContact(QString text, Superseded);
    static QCoro::Task<std::optional<QVariantList>> searchChat(QString text, Superseded superseded);
    static QCoro::Task<std::optional<QVariantList>> searchGroup(QString text, Superseded);
    void rebuild();

    SearchResultList *m_list;
    QVariantList m_contacts, m_groups, m_chats;
    LatestLookup<QVariantList> m_contactLookup, m_chatLookup, m_groupLookup;
};
