// The phone layout's way to add a friend: the user search, and the own ID with its QR card.
#pragma once

#include <QLabel>
#include <QWidget>

class AddFriendPage : public QWidget {
    Q_OBJECT
public:
    explicit AddFriendPage(QWidget *parent = nullptr);

    QWidget *searchRow() const { return m_search; }
    QLabel *idLabel() const { return m_id; }

private:
    QWidget *m_search = nullptr;
    QLabel *m_id = nullptr;
};
