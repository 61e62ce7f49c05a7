// The sheet of unread likes and comments on the viewer's moments, with
// load-more paging. A row hands its moment id to onOpenMoment; the sheet itself
// neither navigates nor closes.
#pragma once

#include "shell/components/bottom_sheet.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariantList>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcorotask.h>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

class MomentInteractionsListSheet : public BottomSheet {
    Q_OBJECT
public:
    static constexpr qreal kHeightFraction = 0.62;
    static constexpr int kLimit = 20;
    static inline int loadMoreDebounceMs = 250;
    static constexpr qreal kLoadMoreWithin = 100; // design units from the end

    explicit MomentInteractionsListSheet(
        std::function<void(qint64)> onOpenMoment, QWidget *parent = nullptr);
    ~MomentInteractionsListSheet() override;

    // "like_31_7": kind, ref_id and moment_id.
    static QString rowKey(const QVariantMap &row);

    const QVariantList &rows() const { return m_rows; }
    bool isLoading() const { return m_loading; }
    bool isLoadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_hasMore; }
    std::optional<QString> error() const { return m_error; }
    // The texts the body shows now, for tests and the window: the state line, the
    // tail.
    QString stateText() const;
    QString tailText() const;
    QScrollArea *list() const { return m_scroll; }
    QWidget *rowWidget(int i) const;
    // Frozen in tests.
    std::optional<QDateTime> now;

    QCoro::Task<> fetch(bool reset);
    void onScroll();
    void openRow(int i);
    void close();

    QSize sizeHint() const override;

private:
    void rebuild();
    QWidget *makeRow(const QVariantMap &row, bool first);

    std::function<void(qint64)> m_onOpenMoment;
    QScrollArea *m_scroll;
    QWidget *m_content;
    QVBoxLayout *m_rowsColumn;
    QWidget *m_state;
    QLabel *m_stateTitle;
    QLabel *m_stateText;
    QWidget *m_refresh;
    QWidget *m_spinner;
    QLabel *m_tail;
    QList<QPointer<QWidget>> m_rowWidgets;
    QTimer m_scrollDebounce;
    QVariantList m_rows;
    QSet<QString> m_rowKeys;
    bool m_loading = true;
    bool m_loadingMore = false;
    bool m_hasMore = false;
    std::optional<QString> m_error;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
