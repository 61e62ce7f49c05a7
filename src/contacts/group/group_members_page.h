// All members of one group as a grid, searched on the service and loaded 40 at a time; a tap
// opens a member's profile when that member's own flags allow it.
#pragma once

#include "contacts/group/group_paged_list.h"
#include "foundation/app_router.h"

#include <QVariantList>
#include <QWidget>

#include <qcorotask.h>

class GroupMemberGrid;
class NoData;
class QuilSearchBox;

class GroupMembersPage : public QWidget {
    Q_OBJECT
public:
    using Footer = GroupPagedList::Footer;

    explicit GroupMembersPage(const RouteParams &params, QWidget *parent = nullptr);

    const QString &groupId() const { return m_groupId; }
    const QVariantList &members() const { return m_members; }
    int page() const { return m_list->page(); }
    int lastPage() const { return m_list->lastPage(); }
    bool isLoading() const { return m_loading; }
    Footer footer() const { return m_list->footer(); }
    QString footerText() const { return m_list->footerText(); }
    QuilSearchBox *searchBox() const { return m_search; }
    NoData *noData() const { return m_noData; }
    GroupPagedList *list() const { return m_list; }
    GroupMemberGrid *grid() const { return m_grid; }
    void loadMore();

private:
    QCoro::Task<> getList(QString keyword);
    void refresh();

    QString m_groupId;
    QVariantList m_members;
    bool m_loading = false;
    QuilSearchBox *m_search = nullptr;
    NoData *m_noData = nullptr;
    GroupPagedList *m_list = nullptr;
    GroupMemberGrid *m_grid = nullptr;
};
