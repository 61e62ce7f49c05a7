// The user's mini-apps: the commonly used row, and the followed list in pages of 40 under a
// search box that reloads it.
#pragma once

#include <QPointer>
#include <QVariantList>
#include <QWidget>

#include <qcorotask.h>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QuilSearchBox;

class QuickServicePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 40;
    static constexpr qreal kLoadZone = 100; // units from the end that start a load more

    enum class Footer { idle, armed, loading, loadComplete, noMoreData };

    explicit QuickServicePage(QWidget *parent = nullptr);

    // "#mp://" + title + "/" + id.
    static QString linkOf(const QVariantMap &app);
    static QString footerText(Footer state);

    const QVariantList &commonly() const { return m_commonly; }
    const QVariantList &followed() const { return m_followed; }
    QString cursor() const { return m_cursor; }
    bool isLoading() const { return m_loading; }
    Footer footer() const { return m_footer; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QuilSearchBox *searchBox() const { return m_search; }
    QLabel *footerLabel() const { return m_footerLabel; }

    QCoro::Task<> getUsedData();
    // The followed list from its first page.
    QCoro::Task<> getList();
    // One page after the last row shown; nothing while the list is empty or a page loads.
    void loadMore();

private:
    QCoro::Task<> getData();
    void setFooter(Footer state);
    void rebuild();

    QVariantList m_commonly;
    QVariantList m_followed;
    QString m_cursor = QStringLiteral("0");
    bool m_loading = false;
    int m_fetching = 0; // fetches in flight
    quint64 m_generation = 0; // rises with each reload; older answers are dropped
    Footer m_footer = Footer::idle;
    QuilSearchBox *m_search = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_host = nullptr;
    QPointer<QWidget> m_body;
    QLabel *m_footerLabel = nullptr;
};
