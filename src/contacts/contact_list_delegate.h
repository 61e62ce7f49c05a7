// Paints the rows of the Contacts tab; every kind of row has one fixed height.
#pragma once

#include "contacts/contact_list_model.h"

#include <QStyledItemDelegate>

class ContactListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Plain logical pixels unless named scaled.
    static constexpr qreal kTopInset = 10; // above and below the two top rows
    static constexpr qreal kTopIconScaled = 80;
    static constexpr qreal kAvatarScaled = 80;
    static constexpr qreal kAvatarGap = 10;
    static constexpr qreal kContactInset = 20;
    static constexpr qreal kHeaderFontPx = 12;
    static constexpr qreal kHeaderInset = 5;

    using QStyledItemDelegate::QStyledItemDelegate;

    static int heightOf(ContactListModel::Kind kind);
    // The height of a section header, which the floating header shares.
    static int headerHeight();

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

    // The "%count% friends and contacts" line.
    static QString footerText(int count);
};
