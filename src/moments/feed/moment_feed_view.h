// The feed's list: a model of moments painted by MomentFeedDelegate, hit-tested against the
// cached card layouts. It reports taps, long presses, the cards in view and the pull at the top.
#pragma once

#include "moments/card/moment_card_layout.h"
#include "moments/feed/moment_feed_model.h"

#include <QDateTime>
#include <QHash>
#include <QListView>
#include <QSet>
#include <QTimer>

class MomentFeedView : public QListView {
    Q_OBJECT
public:
    // Design units.
    static constexpr qreal kHeaderHeight = 500;
    static constexpr qreal kHeaderAvatar = 80;
    static constexpr qreal kBannerHeight = 96;
    static constexpr qreal kEmptyHeight = 220;
    static constexpr qreal kFooterHeight = 90;
    static constexpr int kLongPressMs = 500;
    // Visibility reports come at most this often.
    static inline int visibilityIntervalMs = 120;
    // Wheel steps up at the top (in eighths of a degree) that make a pull.
    static constexpr int kPullAngle = 240;

    enum class FooterState { none, loading, loadingAlone, more, noMore };

    struct Fixed {
        QVariantMap headerUser;
        bool ownFeed = true;
        int bannerCount = 0;
        bool showEmpty = false;
        FooterState footer = FooterState::none;
        QString refreshText; // the pull indicator's last word, "" when none
    };

    enum class HeaderPart { none, background, person };

    explicit MomentFeedView(QWidget *parent = nullptr);

    MomentFeedModel *feedModel() const { return m_model; }
    const Fixed &fixed() const { return m_fixed; }
    // Changes the fixed rows; only the rows whose look changed are told.
    void setHeaderUser(const QVariantMap &user, bool ownFeed);
    void setBannerCount(int count);
    void setShowEmpty(bool show);
    void setFooter(FooterState state);
    void setRefreshText(const QString &text);

    // Whose moments and comments the viewer owns; read when a card is measured.
    std::function<bool(const QVariantMap &moment)> isMine;
    QString viewerId;
    // Frozen in tests.
    std::optional<QDateTime> now;
    QDateTime currentTime() const { return now.value_or(QDateTime::currentDateTime()); }

    // The layout of a card row at the view's width (cached per moment, revision and width).
    const MomentCardLayout &cardLayout(const QModelIndex &index) const;
    int rowHeight(const QModelIndex &index) const;
    int layoutsMeasured() const { return m_measured; }
    bool isExpanded(qint64 id) const { return m_expanded.contains(id); }
    void toggleExpanded(qint64 id);
    HeaderPart headerPartAt(const QPoint &viewportPos) const;
    QRectF headerPersonRect(qreal width) const;
    // Fractions of the card rows in view, top to bottom.
    QList<QPair<QVariantMap, qreal>> visibleCards() const;
    // The part under a point of the viewport.
    struct Target {
        int row = -1;
        MomentFeedModel::Kind kind = MomentFeedModel::header;
        MomentCardLayout::Hit hit;
        HeaderPart header = HeaderPart::none;
    };
    Target targetAt(const QPoint &viewportPos) const;
    // Taps on a part, as if clicked: tests and the click handler meet here.
    void tap(const Target &target);

signals:
    void cardTapped(const QVariantMap &moment, MomentCardLayout::Hit hit);
    void commentLongPressed(const QVariantMap &moment, int comment);
    void headerTapped(HeaderPart part);
    void bannerTapped();
    // A card row is in view by this fraction of its height.
    void cardVisible(const QVariantMap &moment, qreal fraction);
    void pulledAtTop();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Sets one field of the fixed rows and, when it changed, tells `row`.
    template<typename T> void setFixed(T Fixed::*field, T value, MomentFeedModel::Kind row);
    void scheduleVisibility();
    void reportVisibility();
    void relayoutRow(const QModelIndex &index);

    MomentFeedModel *m_model;
    Fixed m_fixed;
    QSet<qint64> m_expanded;
    mutable QHash<QString, MomentCardLayout> m_layouts;
    mutable int m_measured = 0;
    QTimer m_visibility;
    QTimer m_longPress;
    Target m_pressed;
    bool m_longPressed = false;
    int m_pull = 0;
};
