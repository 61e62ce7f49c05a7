// The paged list under the group list and the member pages: the scrolling body with the
// load-more footer, and the pages of 40 asked of the service for the current search text. Only
// the answer to the current text and page is handed on; a failed page is asked again next.
#pragma once

#include "foundation/request.h"

#include <QVariantList>
#include <QWidget>
#include <functional>

#include <qcorotask.h>

class PullRefresh;
class QLabel;
class QScrollArea;

class GroupPagedList : public QWidget {
    Q_OBJECT
public:
    enum class Footer { idle, loading, noMore, failed };
    using Fetch = std::function<QCoro::Task<ResponseMap>(QString keyword, int page)>;

    // `content` shows the items; `onFailure` is the footer a failed page leaves.
    GroupPagedList(QWidget *content, Fetch fetch, Footer onFailure, QWidget *parent = nullptr);

    QScrollArea *scrollArea() const { return m_scroll; }
    int page() const { return m_page; }
    int lastPage() const { return m_lastPage; }
    const QString &keyword() const { return m_keyword; }
    Footer footer() const { return m_footer; }
    QString footerText() const;

    // The first page of `keyword`; ends when its answer was handled.
    QCoro::Task<> reload(QString keyword);
    // A first page is still on its way (a later search may outlive an earlier one's end).
    bool isReloading() const { return m_reloading > 0; }
    // The next page, as reaching the end of the list asks for it; nothing while one is on its
    // way or after the last.
    void loadMore();
    // `removed` items left the list: the page number steps back so the page asked next holds
    // what moved up.
    void stepBack(int removed);

signals:
    // One page's items, in the order received; page 1 replaces the list.
    void pageArrived(const QVariantList &items, int page);
    // A page answer was handled or dropped (tests wait for it).
    void pageSettled();

private:
    QCoro::Task<> getData();
    void showFooter();

    Fetch m_fetch;
    Footer m_onFailure;
    QScrollArea *m_scroll = nullptr;
    PullRefresh *m_pull = nullptr;
    QLabel *m_footerLabel = nullptr;
    QString m_keyword;
    int m_page = 1;
    int m_lastPage = 1;
    Footer m_footer = Footer::idle;
    int m_reloading = 0; // first pages on their way
};
