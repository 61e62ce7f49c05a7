// The rows of the group list and of the members' manage list as a model and its painted
// delegate: the avatar, the name, the role and mute badges and the divider under them, on the
// hover ground; in select mode a round check mark in front of the members that may be ticked.
#pragma once

#include "shell/components/map_rows.h"

#include <QColor>
#include <QStyledItemDelegate>
#include <QVariantMap>

struct GroupRowBadge {
    QString text;
    QColor color;
    qreal vertical = 0; // padding above and below, in design units
};

class GroupRowModel : public MapRowModel {
    Q_OBJECT
public:
    // A group of the user's list (keyed by group id), or a member of a group (by user id).
    enum class Shape { group, member };
    enum Role {
        BadgesRole = FirstOwnRole, // the badge texts, in order
    };

    explicit GroupRowModel(Shape shape, QObject *parent = nullptr);

    Shape shape() const { return m_shape; }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QList<GroupRowBadge> badgesOf(const QVariantMap &item) const;

private:
    Shape m_shape;
};

class FullListView;

class GroupRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
};

// A list as tall as its rows that paints the rows of `model`.
FullListView *groupRowsView(GroupRowModel *model, const QString &objectName);
