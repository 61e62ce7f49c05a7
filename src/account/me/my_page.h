// The Me page: the user card, the moments entry with its unread state and the menu to the
// profile, the account settings and the general settings. It draws Global::userInfo and the
// moments tracker, and asks both to refresh whenever it is shown.
#pragma once

#include "foundation/my_navigator.h"
#include "shell/tab_page_mixin.h"

#include <QWidget>

#include <qcorotask.h>

class QLabel;
class QuilAvatar;
class ListCell;

class MyPage : public QWidget, public TabPageMixin, public FollowsLanguage {
    Q_OBJECT
public:
    explicit MyPage(QWidget *parent = nullptr);
    ~MyPage() override;

    QString nameText() const;
    QString accountText() const;
    // The moments entry's indication as shown: "" (none), the count text, or "dot".
    QString indicationText() const;
    bool showsAuthor() const;
    ListCell *momentsRow() const { return m_moments; }
    QList<ListCell *> menuRows() const { return m_menu; }
    QWidget *avatarButton() const { return m_avatarButton; }
    QWidget *qrButton() const { return m_qr; }

protected:
    void onShow() override;

private:
    class Indication;
    // The page's views, built again (texts looked up anew) after a change of language.
    void build();
    void drawUser();
    void drawMoments();
    QCoro::Task<> loadData();

    QWidget *m_body = nullptr;
    QuilAvatar *m_avatar = nullptr;
    QWidget *m_avatarButton = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_account = nullptr;
    QWidget *m_qr = nullptr;
    ListCell *m_moments = nullptr;
    Indication *m_indication = nullptr;
    QList<ListCell *> m_menu;
};
