// The moments feed: the viewer's own feed (their and their friends' moments) or
// one user's, page by page under the cover header and the top bar that fades
// in.
#pragma once

#include "foundation/notifier.h"
#include "moments/card/moment_card_layout.h"
#include "moments/feed/moment_feed_view.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <optional>

#include <qcorotask.h>

class MomentTopBar;
class QLabel;

class MomentsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;
    static constexpr qreal kSeenFraction = 0.12;
    static constexpr qreal kTailWithin = 180; // design units from the end
    static constexpr int kAutoFillExtent = 60; // logical pixels
    static inline int seenDebounceMs = 220;
    static inline int pullTimeoutMs = 12000;
    static inline int scrollEndMs = 150;

    explicit MomentsPage(std::optional<QString> userId, QWidget *parent = nullptr);
    ~MomentsPage() override;

    bool isOwnFeed() const { return m_ownFeed; }
    QString targetUserId() const { return m_target; }
    int page() const { return m_page; }
    int lastPage() const { return m_lastPage; }
    bool isLoading() const { return m_loading; }
    bool isLoadingMore() const { return m_loadingMore; }
    int bannerCount() const { return m_view->fixed().bannerCount; }
    const QVariantMap &headerUser() const { return m_headerUser; }
    MomentFeedView *view() const { return m_view; }
    MomentTopBar *topBar() const { return m_topBar; }
    Notifier<qreal> &progress() { return m_progress; }
    bool darkStatusIcons() const { return m_darkIcons; }
    int statusStyleSets() const { return m_statusSets; }
    // The moments handed to seen marking, in order, during this visit.
    const QList<qint64> &handedSeen() const { return m_handed; }

    // `meta.last_page`: an int, or a text of one; 0 for anything else.
    static int parseLastPage(const QVariant &value);

    QCoro::Task<bool> load(bool reset = false);
    QCoro::Task<> tryLoadMoreTail(bool forced);
    void maybeAutoFillNextPage();
    void onScrolled(int value);
    void onScrollSettled();
    QCoro::Task<> pullToRefresh();
    QCoro::Task<> refreshSingleMoment(qint64 id);
    void removeMoment(qint64 id);
    QCoro::Task<> openMomentDetail(QVariant id);
    QCoro::Task<> toPublish();
    QCoro::Task<> showUnreadInteractionsSheet();
    void onCardVisible(const QVariantMap &moment, qreal fraction);

    // The card's actions.
    QCoro::Task<> onCardTapped(QVariantMap moment, MomentCardLayout::Hit hit);
    QCoro::Task<> toggleLike(QVariantMap moment);
    QCoro::Task<> comment(QVariantMap moment, std::optional<QVariantMap> target);
    QCoro::Task<> deleteComment(QVariantMap moment, QVariantMap comment);
    QCoro::Task<> deleteMoment(QVariantMap moment);
    // The header's.
    QCoro::Task<> onHeaderTapped(MomentFeedView::HeaderPart part);
    QCoro::Task<> changeCover();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    QCoro::Task<> loadHeaderUser();
    QCoro::Task<> ownFeedResetSequence();
    void syncFixedRows();
    void setStatusStyle(bool dark);
    void flushSeen();
    void endRefresh(bool ok);

    MomentFeedView *m_view;
    MomentTopBar *m_topBar;
    QLabel *m_refreshLabel;
    Notifier<qreal> m_progress { 0.0 };
    bool m_ownFeed = true;
    QString m_viewer;
    QString m_target;
    QVariantMap m_headerUser;
    int m_page = 1;
    int m_lastPage = 0;
    bool m_loading = false;
    bool m_loadingMore = false;
    bool m_darkIcons = false;
    int m_statusSets = 0;
    bool m_firstShown = false;
    QSet<qint64> m_seenIds;
    QList<QPair<qint64, QVariantMap>> m_pendingSeen;
    QList<qint64> m_handed;
    QTimer m_seenTimer;
    QTimer m_scrollEnd;
    QTimer m_refreshHide;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
