/*
 * Runs a search page by page and shows the rows with a footer line. onSearch() restarts at page 1
 * and loadMore() steps forward; both go through doSearch(), which awaits the subclass's fetch()
 * and passes the rows to addDataList(). Fetches may overlap, so m_sequence and m_page decide
 * whether an answer still counts.
 */
#include "contacts/paged_search_page.h"

#include "contacts/search_result_list.h"
#include "foundation/lg.h"
#include "shell/components/pull_refresh.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

PagedSearchPage::PagedSearchPage(const QString &text, const QString &hint, QWidget *parent)
    : SearchPopupPage(text, hint, parent)
{
}

// This is separate from the constructor because the search at its end can reach fetch() and
// rowOf(), which are pure virtual until the subclass exists. The list and its wrapper must be
// there before onSearch(), as an empty text fills them at once.
void PagedSearchPage::start(QWidget *above)
{
    if (above)
        column()->addWidget(above);
    m_list = new SearchResultList(this);
    PullRefresh::Options options;
    options.onLoad = [this] { loadMore(); };
    m_pull = new PullRefresh(m_list, options, this);
    column()->addWidget(m_pull, 1);
    column()->addWidget(noneView(), 1);
    onSearch();
}

void PagedSearchPage::onSearch()
{
    // The number goes up even for an empty text, so an answer still on its way is dropped.
    ++m_sequence;
    m_page = 1;
    if (searchText().isEmpty()) {
        m_data.clear();
        m_footer = Footer::noMore;
        addDataList({}, 1);
        return;
    }
    doSearch();
}

void PagedSearchPage::loadMore()
{
    // The idle and failed states pass, so a failed page can be asked for again.
    if (m_data.size() < kPageSize || m_footer == Footer::loading || m_footer == Footer::noMore)
        return;
    ++m_page;
    m_footer = Footer::loading;
    showFooter();
    doSearch();
}

QCoro::Task<> PagedSearchPage::doSearch()
{
    // The page may be destroyed during the await, so members are not touched afterwards until this
    // pointer has been checked. The sequence, page and text are copied first because they may
    // change meanwhile.
    QPointer<PagedSearchPage> self(this);
    const quint64 sequence = m_sequence;
    const int page = m_page;
    const QString text = searchText();
    DbRows rows;
    bool failed = false;
    try {
        // Page 3 starts at offset 100. The cast comes before the multiplication, so the product is
        // computed in 64 bits.
        rows = co_await fetch(text, qint64(page - 1) * kPageSize);
    } catch (const std::exception &e) {
        qWarning("[search] page %d not read: %s", page, e.what());
        failed = true;
    }
    if (!self)
        co_return;
    // A newer text or page has been asked for since: this answer is stale.
    if (sequence != m_sequence || page != m_page) {
        emit pageSettled();
        co_return;
    }
    if (failed) {
        if (page > 1) {
            // Stepping back lets loadMore() ask for the same page: when page 3 fails, m_page
            // returns to 2 and the next call raises it to 3. A failed first page leaves the list
            // as it was.
            m_page = page - 1;
            m_footer = Footer::failed;
            showFooter();
        }
        emit pageSettled();
        co_return;
    }
    // A full page suggests that more may follow. If exactly 50 rows exist, a second fetch comes
    // back empty and sets noMore.
    m_footer = rows.size() >= kPageSize ? Footer::idle : Footer::noMore;
    addDataList(rows, page);
    emit pageSettled();
}

void PagedSearchPage::addDataList(const DbRows &rows, int page)
{
    QList<SearchRow> shown;
    for (const DbRow &row : rows)
        shown.append(rowOf(row));
    if (page == 1) {
        m_data = rows;
        // Leading rows go into the model only, not into m_data, so they do not count towards a
        // full page.
        QList<SearchRow> all = m_data.isEmpty() ? QList<SearchRow>() : leadingRows();
        all.append(std::move(shown));
        m_list->resultModel()->setRows(std::move(all));
        m_list->scrollToTop();
    } else {
        m_data.append(rows);
        m_list->resultModel()->appendRows(std::move(shown));
    }
    showFooter();
    const bool empty = m_data.isEmpty();
    m_pull->setVisible(!empty);
    showNone(empty);
}

void PagedSearchPage::showFooter()
{
    // The footer belongs to a list that can load more: one that holds a full page at least.
    QString text;
    if (m_data.size() >= kPageSize) {
        switch (m_footer) {
        case Footer::idle:
            text = lg(QStringLiteral("Pull up to load more"));
            break;
        case Footer::loading:
            text = lg(QStringLiteral("Loading..."));
            break;
        case Footer::noMore:
            text = lg(QStringLiteral("No more"));
            break;
        case Footer::failed:
            text = lg(QStringLiteral("Load failed"));
            break;
        }
    }
    // A list of fewer than 50 rows gets an empty footer text, whatever the state.
    m_list->resultModel()->setFooter(text);
}
