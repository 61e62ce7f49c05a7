// The painted list of the search pages and its row painter: each row kind has one fixed height;
// a tap runs the row's action.
#pragma once

#include "contacts/search_result_model.h"

#include <QListView>
#include <QStyledItemDelegate>

class SearchResultDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr QRgb kAccent = 0xFF448AFF; // links and the current chat
    static constexpr qreal kAvatarUnits = 80;
    static constexpr qreal kDividerInsetUnits = 30;

    using QStyledItemDelegate::QStyledItemDelegate;

    static int heightOf(SearchRow::Kind kind);
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

    // Draws `text` on one line in `box`, the literal occurrences of `keyword` in the primary
    // colour, elided at the end; returns the width drawn.
    static qreal paintHighlighted(QPainter &p, const QRectF &box, const QString &text,
        const QString &keyword, const QFont &font, const QColor &color);
};

class SearchResultList : public QListView {
    Q_OBJECT
public:
    explicit SearchResultList(QWidget *parent = nullptr);

    SearchResultModel *resultModel() const { return m_model; }
    // Runs the action of a row, as a tap does.
    void tapRow(int row);

private:
    SearchResultModel *m_model;
};
