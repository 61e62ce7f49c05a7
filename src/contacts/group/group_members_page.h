// All members of one group as a grid, searched on the service and loaded 40 at a time; a tap
// opens a member's profile when that member's own flags allow it.
#pragma once

#include "foundation/app_router.h"

#include <QVariantList>
#include <QWidget>

#include <qcorotask.h>

class GroupMemberGrid;
class NoData;
class PullRefresh;
class QLabel;
class QScrollArea;
class QuilSearchBox;

class GroupMembersPage : public QWidget {
    Q_OBJECT
public:
    enum class Footer { idle, loading, noMore, failed };

    explicit GroupMembersPage(const RouteParams &params, QWidget *parent = nullptr);

    const QString &groupId() const { return m_groupId; }
    const QVariantList &members() const { return m_members; }
    int page() const { return m_page; }
    int lastPage() const { return m_lastPage; }
    bool isLoading() const { return m_loading; }
    Footer footer() const { return m_footer; }
    QString footerText() const;
    QuilSearchBox *searchBox() const { return m_search; }
    NoData *noData() const { return m_noData; }
    QScrollArea *list() const { return m_scroll; }
    GroupMemberGrid *grid() const { return m_grid; }
    void loadMore();

signals:
    void pageSettled();

private:
    QCoro::Task<> getList();
    QCoro::Task<> getData();
    void refresh();

    QString m_groupId;
    QVariantList m_members;
    QString m_keyword;
    int m_page = 1;
    int m_lastPage = 1;
    bool m_loading = false;
    Footer m_footer = Footer::idle;

    QuilSearchBox *m_search = nullptr;
    NoData *m_noData = nullptr;
    QScrollArea *m_scroll = nullptr;
    PullRefresh *m_pull = nullptr;
    GroupMemberGrid *m_grid = nullptr;
    QLabel *m_footerLabel = nullptr;
};
