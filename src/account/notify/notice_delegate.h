// Paints the system notices of a NoticeListModel, each from its NoticeCard (kept per row and
// width), lights the link rows and "Detail" under the pointer, and answers taps: a link opens,
// "Expand" and "Fold" unfold and fold the content.
#pragma once

#include "account/notify/notice_card.h"

#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;

class NoticeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit NoticeDelegate(QAbstractItemView *view);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    // The card of a row at the view's width now.
    const NoticeCard &card(const QModelIndex &index) const;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Spot {
        int row = -1;
        int target = -1;
        bool operator==(const Spot &) const = default;
    };
    struct Cached {
        int width = -1;
        bool expanded = false;
        NoticeCard card;
    };
    Spot spotAt(const QModelIndex &index, const QRect &rowRect, QPoint pos) const;
    void setHovered(Spot spot);
    void redraw(int row);

    QAbstractItemView *m_view;
    QPointer<QWidget> m_viewport; // also while the view is torn down
    mutable QHash<int, Cached> m_cards;
    Spot m_hovered, m_pressed;
    QPoint m_pressPos;
};
