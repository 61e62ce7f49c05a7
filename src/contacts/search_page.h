// The global search: each edit looks the text up at once in the contacts, the chat records and
// the user's groups, and shows the first few of each with a link to all of them.
#pragma once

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

signals:
    // One of the three lists took an answer.
    void resultsChanged();

protected:
    void onSearch() override;

private:
    QCoro::Task<> searchContact();
    QCoro::Task<> searchChat();
    QCoro::Task<> searchGroup();
    void rebuild();

    SearchResultList *m_list;
    QVariantList m_contacts, m_groups, m_chats;
    // Each list takes only the answer to the text now in the box.
    quint64 m_contactSeq = 0, m_chatSeq = 0, m_groupSeq = 0;
};
