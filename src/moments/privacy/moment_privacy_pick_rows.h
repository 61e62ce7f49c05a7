// The rows of the privacy friend picker as a model and its painted delegate: a round mark, ticked
// for the friends chosen, the avatar and the name. Rows are keyed by the friend's id; a tick
// changes only its own row.
#pragma once

#include "shell/components/keyed_list_model.h"

#include <QStringList>
#include <QStyledItemDelegate>
#include <QVariantList>
#include <QVariantMap>

struct MomentPrivacyPickRow {
    QVariantMap friendMap; // with a "title" for the avatar
    bool on = false;
};

class MomentPrivacyPickModel : public KeyedListModel<MomentPrivacyPickRow> {
    Q_OBJECT
public:
    enum Role {
        FriendRole = Qt::UserRole + 1, // the friend's map
        IdRole,
        CheckedRole, // bool
    };

    using KeyedListModel::KeyedListModel;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The friends in their order, ticked where `selection` holds their id.
    void setFriends(const QVariantList &friends, const QStringList &selection);
};

class MomentPrivacyPickDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
};
