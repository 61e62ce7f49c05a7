// The signed-in user's groups, searched on the service as the user types and loaded 40 at a
// time; a tap opens the group's chat.
#pragma once

#include <QVariantList>
#include <QWidget>

#include <qcorotask.h>

class NoData;
class PullRefresh;
class QLabel;
class QScrollArea;
class QuilSearchBox;

class GroupChatsPage : public QWidget {
    Q_OBJECT
public:
    enum class Footer { idle, loading, noMore, failed };

    explicit GroupChatsPage(QWidget *parent = nullptr);

    const QVariantList &groups() const { return m_groups; }
    int page() const { return m_page; }
    int lastPage() const { return m_lastPage; }
    bool isLoading() const { return m_loading; }
    Footer footer() const { return m_footer; }
    QString footerText() const;
    QuilSearchBox *searchBox() const { return m_search; }
    NoData *noData() const { return m_noData; }
    QScrollArea *list() const { return m_scroll; }
    QList<QWidget *> rows() const;
    void loadMore();

signals:
    void pageSettled();

private:
    QCoro::Task<> getList();
    QCoro::Task<> getData();
    void refresh();

    QVariantList m_groups;
    QString m_keyword;
    int m_page = 1;
    int m_lastPage = 1;
    bool m_loading = false;
    Footer m_footer = Footer::idle;

    QuilSearchBox *m_search = nullptr;
    NoData *m_noData = nullptr;
    QScrollArea *m_scroll = nullptr;
    PullRefresh *m_pull = nullptr;
    QWidget *m_rows = nullptr;
    QLabel *m_footerLabel = nullptr;
};
