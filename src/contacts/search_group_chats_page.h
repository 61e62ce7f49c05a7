// The user's groups whose name matches the text, one page of up to 100 from the service.
#pragma once

#include "contacts/search_popup_page.h"

#include <QVariantList>

#include <qcorotask.h>

class NoData;
class SearchResultList;

class SearchGroupChatsPage : public SearchPopupPage {
    Q_OBJECT
public:
    static constexpr int kPageSize = 100;

    explicit SearchGroupChatsPage(const QString &text, QWidget *parent = nullptr);

    bool isBusy() const { return m_busy; }
    const QVariantList &groups() const { return m_groups; }
    SearchResultList *list() const { return m_list; }
    NoData *spinner() const { return m_loading; }

    // One page of the group list answer: its `data` when `meta.last_page` is a whole number;
    // none for anything else.
    static std::optional<QVariantList> groupsOf(const QVariantMap &answer);

signals:
    void searched();

protected:
    void onSearch() override;

private:
    QCoro::Task<> searchGroup();
    void refresh();

    SearchResultList *m_list;
    NoData *m_loading;
    QVariantList m_groups;
    bool m_busy = false;
    quint64 m_sequence = 0;
};
