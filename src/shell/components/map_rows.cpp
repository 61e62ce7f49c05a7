/*
 * Supplies the rows and the row ground for lists of maps. New rows go through applyRows with a key
 * function and an equality test, and data() then answers the view from m_rows by role. Key and
 * title are read through the virtual idOf and titleOf, so an override changes the shown text, the
 * row keys and both lookups together. The painting helper does not touch the model and works from
 * the option and check state it is given.
 */
#include "shell/components/map_rows.h"

#include "foundation/app_theme.h"
#include "messaging/variant_text.h"
#include "shell/components/quil_check_box.h"

#include <QPainter>
#include <QStyleOptionViewItem>

MapRowModel::MapRowModel(QString keyField, QString titleField, QObject *parent)
    : KeyedListModel(parent)
    , m_keyField(std::move(keyField))
    , m_titleField(std::move(titleField))
{
}

QString MapRowModel::idOf(const QVariantMap &item) const
{
    return VariantText::textOf(item.value(m_keyField));
}

QString MapRowModel::titleOf(const QVariantMap &item) const
{
    return VariantText::textOf(item.value(m_titleField));
}

QVariant MapRowModel::data(const QModelIndex &index, int role) const
{
    // Refuses an invalid index, one of another model and one with a parent, so the at() below
    // stays within m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MapRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return titleOf(row.item);
    case ItemRole:
        return row.item;
    case CheckRole:
        return int(row.check);
    default:
        return {};
    }
}

void MapRowModel::setItems(QList<MapRow> rows)
{
    // Equality covers the check as well as the map, so a row whose tick alone changed still counts
    // as different.
    applyRows(
        std::move(rows), [this](const MapRow &row) { return idOf(row.item); },
        [](const MapRow &a, const MapRow &b) { return a.check == b.check && a.item == b.item; });
}

void MapRowModel::setMaps(const QVariantList &maps)
{
    QList<MapRow> rows;
    rows.reserve(maps.size());
    for (const QVariant &m : maps)
        rows.append({ m.toMap(), MapRow::Check::none });
    setItems(std::move(rows));
}

QString MapRowModel::idAt(int row) const
{
    // A row out of range, such as the -1 that rowOf can give, yields a null string.
    return row >= 0 && row < m_rows.size() ? idOf(m_rows.at(row).item) : QString();
}

int MapRowModel::rowOf(const QString &id) const
{
    // A linear scan that computes each id afresh; with duplicate ids the first row wins.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (idOf(m_rows.at(i).item) == id)
            return i;
    }
    return -1;
}

QRect MapRowGround::paint(
    QPainter &p, const QStyleOptionViewItem &option, MapRow::Check check, int pad)
{
    const AppTheme &theme = AppTheme::current();
    QRect row = option.rect;
    if (check == MapRow::Check::none) {
        const bool lit = option.state & (QStyle::State_MouseOver | QStyle::State_Sunken);
        p.fillRect(row, lit ? theme.highlight : theme.canvas);
        return row;
    }
    const int mark = QuilCheckBox::markSize();
    // Centres the mark in height: in a row 60 high at top 0, a mark of 20 starts at y = 20.
    const QRect box(row.left() + pad, row.top() + (row.height() - mark) / 2, mark, mark);
    QuilCheckBox::paintMark(p, box, check == MapRow::Check::on);
    // QRect::right() is left + width - 1, so a box at 16 with width 20 ends at 35 and the rest
    // starts at 36.
    row.setLeft(box.right() + 1);
    p.fillRect(row, theme.canvas);
    return row;
}
