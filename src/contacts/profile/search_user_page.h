// Finds one user by account name or phone number and opens that user's profile.
#pragma once

#include <QWidget>

#include <qcorotask.h>

class QuilSearchBox;

class SearchUserPage : public QWidget {
    Q_OBJECT
public:
    explicit SearchUserPage(QWidget *parent = nullptr);

    QString keyword() const { return m_keyword; }
    QuilSearchBox *searchBox() const { return m_box; }
    QCoro::Task<> search();

private:
    QString m_keyword;
    QuilSearchBox *m_box = nullptr;
};
