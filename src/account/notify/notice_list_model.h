// The system notices shown, one row a notice in the order the pages came, with whether each
// notice's folded content is unfolded. A page arrives as one insert at the end.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantList>
#include <QVariantMap>

class NoticeListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        NoticeRole = Qt::UserRole + 1, // the notice as the service sent it (QVariantMap)
        ExpandedRole, // its content is unfolded (bool, settable)
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    void append(const QVariantList &notices);
    QVariantMap notice(int row) const;

private:
    struct Row {
        QVariantMap notice;
        bool expanded = false;
    };
    QList<Row> m_rows;
};
