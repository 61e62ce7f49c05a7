// The users on the signed-in user's blacklist, each with a button that takes it off.
#pragma once

#include <QVariantList>
#include <QWidget>

#include <qcorotask.h>

class MapRowModel;
class FullListView;
class NoData;

class BlackListPage : public QWidget {
    Q_OBJECT
public:
    explicit BlackListPage(QWidget *parent = nullptr);

    const QVariantList &users() const { return m_users; }
    // The rows, one a user; a tap on a row's "Delete" asks to remove it.
    FullListView *view() const { return m_view; }
    MapRowModel *model() const { return m_model; }
    // Asks, then takes the user of this row off the list.
    void remove(int row);

private:
    QCoro::Task<> load();
    void refresh();

    QVariantList m_users;
    NoData *m_noData = nullptr;
    MapRowModel *m_model = nullptr;
    FullListView *m_view = nullptr;
    QWidget *m_filler = nullptr;
};
