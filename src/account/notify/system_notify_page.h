// The signed-in user's system notices, ten a page, more loaded on scrolling to the end.
#pragma once

#include "account/notify/notice_list_model.h"
#include "shell/components/full_list_view.h"

#include <QPointer>
#include <QVariantList>
#include <QWidget>

#include <qcorotask.h>

class QScrollArea;
class QVBoxLayout;

class SystemNotifyPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;

    explicit SystemNotifyPage(QWidget *parent = nullptr);

    const QVariantList &rows() const { return m_rows; }
    int page() const { return m_page; }
    int lastPage() const { return m_lastPage; }
    bool isLoading() const { return m_loading; }
    bool hasMore() const { return !m_rows.isEmpty() && m_page < m_lastPage; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *body() const { return m_body; }
    QWidget *spinner() const { return m_spinner; }
    // The painted rows while there are rows.
    FullListView *listView() const { return m_view; }
    NoticeListModel *model() const { return m_model; }

    // Loads a page; the page number moves to it only when the answer came.
    QCoro::Task<> load(int page);
    // The empty state's action: page 1 under the loading dialog.
    QCoro::Task<> loadFirstAgain();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void reachedEnd();
    void rebuild();
    void showRows(const QVariantList &added);
    void settle();

    QVariantList m_rows;
    int m_page = 0; // the last page loaded
    int m_lastPage = 0;
    bool m_loading = false;
    bool m_answered = false; // a first answer came
    int m_lastValue = 0; // of the scroll bar
    QString m_type; // sent as `type`; never changed here
    QScrollArea *m_scroll = nullptr;
    QWidget *m_holder = nullptr;
    QVBoxLayout *m_host = nullptr;
    QPointer<FullListView> m_view;
    QPointer<NoticeListModel> m_model;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_spinner;
};
