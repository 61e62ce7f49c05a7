// The frame of the group list and the member pages: the search box, "No data" and the paged list
// under them. A search asks for the first page of its text; the page shows the items gathered.
#pragma once

#include "contacts/group/group_paged_list.h"

#include <QVariantList>
#include <QWidget>

#include <qcorotask.h>

class NoData;
class QuilSearchBox;
class QVBoxLayout;

class GroupListPage : public QWidget {
    Q_OBJECT
public:
    using Footer = GroupPagedList::Footer;

    int page() const { return m_list->page(); }
    int lastPage() const { return m_list->lastPage(); }
    bool isLoading() const { return m_loading; }
    Footer footer() const { return m_list->footer(); }
    QString footerText() const { return m_list->footerText(); }
    QuilSearchBox *searchBox() const { return m_search; }
    NoData *noData() const { return m_noData; }
    GroupPagedList *list() const { return m_list; }
    // Asks for the next page as reaching the end of the list does.
    void loadMore();

protected:
    // How a page's items join those gathered; page 1 starts from none.
    using Gather = void (*)(QVariantList &items, const QVariantList &page);
    static void append(QVariantList &items, const QVariantList &page) { items.append(page); }

    // `searchWhat` names a search in the log.
    GroupListPage(const char *searchWhat, QWidget *parent);

    // The page on white under a bar of `title`, the search box as its header and "No data" in
    // its column, where the list goes next.
    QVBoxLayout *frameWithSearch(const QString &title);

    // Pages of the members of the group `groupId` names (read at each fetch).
    static GroupPagedList::Fetch membersOf(const QString *groupId);
    // The list under the search box: `content` shows the items, `onFailure` is the footer a
    // failed page leaves.
    void setUpList(QWidget *content, GroupPagedList::Fetch fetch, Footer onFailure,
        Gather gather = &GroupListPage::append);
    // The first page of `keyword`; `what` names it in the log.
    void search(const QString &keyword, const char *what);
    // Shows the items and the loading state.
    virtual void refresh() = 0;
    // "No data" (loading while a search runs) until a search brought items, then the list.
    void showListWhenLoaded();

    QVariantList m_items;

private:
    QCoro::Task<> getList(QString keyword);

    bool m_loading = false;
    QuilSearchBox *m_search = nullptr;
    NoData *m_noData = nullptr;
    GroupPagedList *m_list = nullptr;
};
