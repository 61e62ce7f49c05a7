// Every contact whose name or remark contains the text, in one list; each opens its chat.
#pragma once

#include "contacts/search_popup_page.h"

#include <QVariantList>

#include <qcorotask.h>

class SearchResultList;

class SearchContactPage : public SearchPopupPage {
    Q_OBJECT
public:
    explicit SearchContactPage(const QString &text, QWidget *parent = nullptr);

    SearchResultList *list() const { return m_list; }
    const QVariantList &contacts() const { return m_contacts; }

signals:
    void searched();

protected:
    void onSearch() override;

private:
    QCoro::Task<> searchContact();
    void showContacts(const QVariantList &contacts);

    SearchResultList *m_list;
    QVariantList m_contacts;
    quint64 m_sequence = 0;
};
