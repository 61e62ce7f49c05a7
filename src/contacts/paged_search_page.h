// A search popup over the chat records, 50 rows a page: the first page of each new text
// replaces the list, scrolling to the end asks for the next one. Only the answer to the current
// text and page is applied; a failed page is asked again on the next load.
#pragma once

#include "contacts/search_popup_page.h"
#include "contacts/search_result_model.h"
#include "messaging/db/im_db.h"

#include <qcorotask.h>

class PullRefresh;
class SearchResultList;

class PagedSearchPage : public SearchPopupPage {
    Q_OBJECT
public:
    static constexpr int kPageSize = 50;
    enum class Footer { idle, loading, noMore, failed };

    int page() const { return m_page; }
    const DbRows &loadedRows() const { return m_data; }
    Footer footer() const { return m_footer; }
    SearchResultList *list() const { return m_list; }
    PullRefresh *pull() const { return m_pull; }
    // Asks for the next page, as scrolling to the end does; nothing while a page is loading or
    // when the list holds less than one page.
    void loadMore();

signals:
    // A page answer was applied or dropped (tests wait for it).
    void pageSettled();

protected:
    PagedSearchPage(const QString &text, const QString &hint, QWidget *parent);
    // Lays the list out under `above` (may be null) and runs the first search of the given text.
    void start(QWidget *above);

    virtual QCoro::Task<DbRows> fetch(QString text, qint64 offset) = 0;
    virtual SearchRow rowOf(const DbRow &row) const = 0;
    // Rows above the results (a caption), shown only with results.
    virtual QList<SearchRow> leadingRows() const { return {}; }

    void onSearch() override;

private:
    QCoro::Task<> doSearch();
    void addDataList(const DbRows &rows, int page);
    void showFooter();

    SearchResultList *m_list = nullptr;
    PullRefresh *m_pull = nullptr;
    DbRows m_data;
    int m_page = 1;
    quint64 m_sequence = 0;
    Footer m_footer = Footer::noMore;
};
