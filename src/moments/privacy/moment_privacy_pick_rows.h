// The rows of the privacy friend picker as a model and its painted delegate: a round mark, ticked
// for the friends chosen, the avatar and the name. Rows are keyed by the friend's id; a tick
// changes only its own row.
#pragma once

#include "shell/components/map_rows.h"

#include <QStringList>
#include <QStyledItemDelegate>

// The friends' maps, keyed and named as the picker reads a friend.
class MomentPrivacyPickModel : public MapRowModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = FirstOwnRole,
        CheckedRole, // bool
    };

    explicit MomentPrivacyPickModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QString idOf(const QVariantMap &item) const override;
    QString titleOf(const QVariantMap &item) const override;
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
