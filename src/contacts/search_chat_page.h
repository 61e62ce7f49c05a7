// "More chat records": every chat with matching records or a matching title, 50 a page, each
// opening its records.
#pragma once

#include "contacts/paged_search_page.h"

class SearchChatPage : public PagedSearchPage {
    Q_OBJECT
public:
    explicit SearchChatPage(const QString &text, QWidget *parent = nullptr);

protected:
    QCoro::Task<DbRows> fetch(QString text, qint64 offset) override;
    SearchRow rowOf(const DbRow &row) const override;
    QList<SearchRow> leadingRows() const override;
};
