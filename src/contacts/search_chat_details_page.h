// The matching records of one chat, 50 a page, under the "Current chat" row that opens it.
#pragma once

#include "contacts/paged_search_page.h"

#include <QVariantMap>

class SearchResultList;

class SearchChatDetailsPage : public PagedSearchPage {
    Q_OBJECT
public:
    // `chat`: any map the chat key can be made of, with `title` and `avatar` for the header.
    SearchChatDetailsPage(const QVariantMap &chat, const QString &text, QWidget *parent = nullptr);

    const QVariantMap &chat() const { return m_chat; }
    SearchResultList *currentChat() const { return m_current; }

protected:
    QCoro::Task<DbRows> fetch(QString text, qint64 offset) override;
    SearchRow rowOf(const DbRow &row) const override;

private:
    QVariantMap m_chat;
    SearchResultList *m_current = nullptr;
};
