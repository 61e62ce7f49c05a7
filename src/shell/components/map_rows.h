// Lists whose rows each show one map (a chat, a group, a member, a user), keyed by one of its
// fields, with a round check mark in front of each row where the list picks several. A new list
// is applied as row changes by key, and the delegates share the row's ground and mark.
#pragma once

#include "shell/components/keyed_list_model.h"

#include <QRect>
#include <QVariantList>
#include <QVariantMap>

class QPainter;
class QStyleOptionViewItem;

struct MapRow {
    QVariantMap item;
    enum class Check { none, off, on };
    Check check = Check::none;
};

class MapRowModel : public KeyedListModel<MapRow> {
    Q_OBJECT
public:
    enum Role {
        ItemRole = Qt::UserRole + 1, // the row's map
        CheckRole, // MapRow::Check as int
        FirstOwnRole, // where a derived model's roles start
    };

    // `keyField` names a row (its text), `titleField` is the row's text.
    MapRowModel(QString keyField, QString titleField, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void setItems(QList<MapRow> rows);
    // The maps in their order, none of them checked.
    void setMaps(const QVariantList &maps);

    virtual QString idOf(const QVariantMap &item) const;
    virtual QString titleOf(const QVariantMap &item) const;
    QString idAt(int row) const;
    // The row of an id; -1 when none shows it.
    int rowOf(const QString &id) const;

private:
    QString m_keyField;
    QString m_titleField;
};

namespace MapRowGround {

// Fills the row's ground; with a mark, paints it in front of the row (which never lights then:
// the tap is the mark's), else lights the row under the pointer or a press. Gives what is left
// of the row after the mark.
QRect paint(QPainter &p, const QStyleOptionViewItem &option, MapRow::Check check, int pad);

} // namespace MapRowGround
