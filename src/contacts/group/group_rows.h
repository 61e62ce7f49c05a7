// The rows of the group list and of the members' manage list as a model and its painted
// delegate: the avatar, the name, the role and mute badges and the divider under them, on the
// hover ground; in select mode a round check mark in front of the members that may be ticked.
// A new list is applied as row changes keyed by the group or user id.
#pragma once

#include "shell/components/keyed_list_model.h"

#include <QColor>
#include <QStyledItemDelegate>
#include <QVariantMap>

struct GroupRow {
    QVariantMap item;
    enum class Check { none, off, on };
    Check check = Check::none;
};

struct GroupRowBadge {
    QString text;
    QColor color;
    qreal vertical = 0; // padding above and below, in design units
};

class GroupRowModel : public KeyedListModel<GroupRow> {
    Q_OBJECT
public:
    // A group of the user's list, or a member of a group.
    enum class Shape { group, member };
    enum Role {
        ItemRole = Qt::UserRole + 1, // the group or member map
        BadgesRole, // the badge texts, in order
        CheckRole, // GroupRow::Check as int
    };

    explicit GroupRowModel(Shape shape, QObject *parent = nullptr);

    Shape shape() const { return m_shape; }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void setItems(QList<GroupRow> rows);

    QString idAt(int row) const;
    // The row of a group or user id; -1 when none shows it.
    int rowOf(const QString &id) const;
    QString idOf(const QVariantMap &item) const;
    QList<GroupRowBadge> badgesOf(const QVariantMap &item) const;

private:
    Shape m_shape;
};

class GroupRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
};
