// The signed-in user's groups, searched on the service as the user types and loaded 40 at a
// time; a tap opens the group's chat.
#pragma once

#include "contacts/group/group_paged_list.h"

#include <QVariantList>
#include <QWidget>

#include <qcorotask.h>

class FullListView;
class GroupRowModel;
class NoData;
class QuilSearchBox;

class GroupChatsPage : public QWidget {
    Q_OBJECT
public:
    using Footer = GroupPagedList::Footer;

    explicit GroupChatsPage(QWidget *parent = nullptr);

    const QVariantList &groups() const { return m_groups; }
    int page() const { return m_list->page(); }
    int lastPage() const { return m_list->lastPage(); }
    bool isLoading() const { return m_loading; }
    Footer footer() const { return m_list->footer(); }
    QString footerText() const { return m_list->footerText(); }
    QuilSearchBox *searchBox() const { return m_search; }
    NoData *noData() const { return m_noData; }
    GroupPagedList *list() const { return m_list; }
    // The rows: one a group, tapped to open its chat.
    FullListView *view() const { return m_view; }
    GroupRowModel *model() const { return m_model; }
    void loadMore();

private:
    QCoro::Task<> getList(QString keyword);
    void refresh();

    QVariantList m_groups;
    bool m_loading = false;
    QuilSearchBox *m_search = nullptr;
    NoData *m_noData = nullptr;
    GroupPagedList *m_list = nullptr;
    GroupRowModel *m_model = nullptr;
    FullListView *m_view = nullptr;
};
