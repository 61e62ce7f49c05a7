// The rows of the chat picker as a model and its painted delegate: the avatar, the title cut
// with an ellipsis and the divider under it, on the hover ground; in multi-select a round check
// mark in front of every row, ticked for the chats chosen. Rows are keyed by the chat's uuid.
#pragma once

#include "shell/components/keyed_list_model.h"

#include <QStyledItemDelegate>
#include <QVariantMap>

struct ChatPickRow {
    QVariantMap entry; // uuid, user_id, group_id, avatar, title
    enum class Check { none, off, on };
    Check check = Check::none;
};

class ChatPickModel : public KeyedListModel<ChatPickRow> {
    Q_OBJECT
public:
    enum Role {
        EntryRole = Qt::UserRole + 1,
        CheckRole, // ChatPickRow::Check as int
    };

    using KeyedListModel::KeyedListModel;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void setEntries(QList<ChatPickRow> rows);
};

class ChatPickDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
};
