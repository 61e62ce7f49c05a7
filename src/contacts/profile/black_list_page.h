// The users on the signed-in user's blacklist, each with a button that takes it off.
#pragma once

#include <QVariantList>
#include <QWidget>

#include <qcorotask.h>

class QVBoxLayout;

class BlackListPage : public QWidget {
    Q_OBJECT
public:
    explicit BlackListPage(QWidget *parent = nullptr);

    const QVariantList &users() const { return m_users; }
    QWidget *body() const { return m_body; }
    // Asks, then takes the user of this row off the list.
    void remove(int row);

private:
    QCoro::Task<> load();
    void rebuild();

    QVariantList m_users;
    QVBoxLayout *m_host = nullptr;
    QWidget *m_body = nullptr;
};
