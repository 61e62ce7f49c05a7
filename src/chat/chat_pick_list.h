// The painted rows of the chat picker (a MapRowModel of the chats keyed by uuid): the avatar,
// the title cut with an ellipsis and the divider under it, on the hover ground; in multi-select
// a round check mark in front of every row, ticked for the chats chosen.
#pragma once

#include <QStyledItemDelegate>

class ChatPickDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
};
