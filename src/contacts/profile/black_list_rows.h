// The rows of the blacklist as a model and its painted delegate: the user's name and a red
// "Delete" button on the canvas, a gap of one pixel under each row. The button lights under the
// pointer, dims while pressed, and a press released on it is `deleteTapped`. Rows are keyed by
// the user id, so a removal takes out only its row.
#pragma once

#include "shell/components/keyed_list_model.h"

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QVariantList>
#include <QVariantMap>

class BlackListModel : public KeyedListModel<QVariantMap> {
    Q_OBJECT
public:
    enum Role {
        UserRole = Qt::UserRole + 1, // the user's map
    };

    using KeyedListModel::KeyedListModel;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void setUsers(const QVariantList &users);
};

class BlackListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where a row's "Delete" button stands.
    static QRect deleteButtonRect(const QRect &row);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

signals:
    void deleteTapped(int row);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    QPersistentModelIndex m_hovered; // the row whose button is under the pointer
    QPersistentModelIndex m_pressed; // the row whose button is held down
};
