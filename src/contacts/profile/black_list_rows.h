// The painted rows of the blacklist (a MapRowModel of the users keyed by user id, so a removal
// takes out only its row): the user's name and a red "Delete" button on the canvas, a gap of one
// pixel under each row. The button lights under the pointer, dims while pressed, and a press
// released on it is `deleteTapped`.
#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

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
