// Paints every row of the feed: the cover header, the unread banner, the empty line, the cards
// and the footer. Heights come from the view's cached layouts.
#pragma once

#include <QStyledItemDelegate>

class MomentFeedView;

class MomentFeedDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MomentFeedDelegate(MomentFeedView *view);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    // A row changed its height.
    void rowHeightChanged(const QModelIndex &index) { emit sizeHintChanged(index); }

    // The header's name: `name`, else `nickName`, else "Me".
    static QString headerName(const QVariantMap &user);
    // The cover to fetch: `cover` when it is an address to fetch, else "" (the default picture).
    static QString coverUrl(const QVariantMap &user);

private:
    void paintHeader(QPainter &p, const QRect &rect) const;
    void paintBanner(QPainter &p, const QRect &rect) const;
    void paintFooter(QPainter &p, const QRect &rect) const;

    MomentFeedView *m_view;
};
