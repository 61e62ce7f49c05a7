// The rows of the moments feed: the header, the unread banner, the "No moments yet" line, one
// row per moment and the footer. The first three and the last are always there; the view gives
// a hidden one no height. Changes of one moment touch its row only.
#pragma once

#include <QAbstractListModel>
#include <QVariantList>

class MomentFeedModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Kind { header, banner, empty, card, footer };
    enum Role {
        KindRole = Qt::UserRole + 1,
        RecordRole, // the moment map of a card row
        RevisionRole, // grows with every change of the row
        IdRole,
    };
    static constexpr int kCardRow = 3; // the first card's row

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Kind kindAt(int row) const;

    const QVariantList &items() const { return m_items; }
    void append(const QVariantList &moments);
    void clear();
    // The first item with this id takes `record`; false when there is none.
    bool replaceFirst(qint64 id, const QVariantMap &record);
    // Every item with this id leaves; the number removed.
    int removeAll(qint64 id);
    // Tells the views that a fixed row changed (its look, its height).
    void touch(Kind kind);
    QModelIndex indexOfKind(Kind kind) const;

private:
    QVariantList m_items;
    QList<quint64> m_revisions;
    quint64 m_nextRevision = 1;
    quint64 m_fixedRevision = 1;
};
