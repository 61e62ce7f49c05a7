// The Contacts tab ("contact"): the title bar with the search button over the friend list; it
// makes sure the friend list is loaded each time the tab is shown.
#pragma once

#include "shell/tab_page_mixin.h"

#include <QWidget>

class ContactList;
class QuilButtonWidget;

class ContactPage : public QWidget, public TabPageMixin {
    Q_OBJECT
public:
    explicit ContactPage(QWidget *parent = nullptr);

    ContactList *list() const { return m_list; }
    QuilButtonWidget *searchButton() const { return m_search; }
    // Opens the contact search as a full-screen popup.
    static void openSearch();

protected:
    void onShow() override;

private:
    ContactList *m_list = nullptr;
    QuilButtonWidget *m_search = nullptr;
};
