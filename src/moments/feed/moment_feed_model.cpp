/*
 * Holds the loaded moments and presents them as list rows between three fixed rows and a footer.
 * m_items and m_revisions run in parallel, so every edit must change both at the same index. A
 * replaced record gets a fresh revision, which is part of the view's layout cache key and so
 * forces a new measurement.
 */
#include "moments/feed/moment_feed_model.h"

#include "moments/card/moment_record.h"

int MomentFeedModel::rowCount(const QModelIndex &parent) const
{
    // An empty list has 4 rows, two moments make 6.
    return parent.isValid() ? 0 : int(m_items.size()) + kCardRow + 1;
}

MomentFeedModel::Kind MomentFeedModel::kindAt(int row) const
{
    // The cast works because the first three kinds have the same values as their rows; reordering
    // the enum would break it. With two moments, rows 3 and 4 are cards and row 5 is the footer.
    if (row < kCardRow)
        return Kind(row);
    return row < kCardRow + m_items.size() ? card : footer;
}

QModelIndex MomentFeedModel::indexOfKind(Kind kind) const
{
    return kind == footer ? index(rowCount() - 1) : index(int(kind));
}

QVariant MomentFeedModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Kind kind = kindAt(index.row());
    const int item = index.row() - kCardRow;
    switch (role) {
    case KindRole:
        return int(kind);
    case RecordRole:
        // For a fixed row the item index is negative (row 0 gives -3), so the kind must be tested
        // before the lists are read.
        return kind == card ? m_items.at(item) : QVariant();
    case RevisionRole:
        return kind == card ? m_revisions.at(item) : m_fixedRevision;
    case IdRole:
        return kind == card ? MomentRecord::idOf(m_items.at(item)) : QVariant();
    default:
        return {};
    }
}

void MomentFeedModel::append(const QVariantList &moments)
{
    // An empty batch would announce a last row before the first one, which beginInsertRows() does
    // not allow.
    if (moments.isEmpty())
        return;
    const int first = kCardRow + int(m_items.size());
    beginInsertRows({}, first, first + int(moments.size()) - 1);
    for (const QVariant &m : moments) {
        m_items.append(m);
        m_revisions.append(m_nextRevision++);
    }
    endInsertRows();
}

void MomentFeedModel::clear()
{
    if (m_items.isEmpty())
        return;
    beginRemoveRows({}, kCardRow, kCardRow + int(m_items.size()) - 1);
    m_items.clear();
    m_revisions.clear();
    endRemoveRows();
}

bool MomentFeedModel::replaceFirst(qint64 id, const QVariantMap &record)
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).typeId() == QMetaType::QVariantMap
            && MomentRecord::idOf(m_items.at(i)) == id) {
            m_items[i] = record;
            m_revisions[i] = m_nextRevision++;
            const QModelIndex at = index(kCardRow + i);
            emit dataChanged(at, at);
            return true;
        }
    }
    return false;
}

int MomentFeedModel::removeAll(qint64 id)
{
    int removed = 0;
    // Going backwards keeps the indexes still to be visited unchanged. Matches need not be
    // adjacent, so each has its own remove notice.
    for (int i = int(m_items.size()) - 1; i >= 0; --i) {
        if (m_items.at(i).typeId() == QMetaType::QVariantMap
            && MomentRecord::idOf(m_items.at(i)) == id) {
            beginRemoveRows({}, kCardRow + i, kCardRow + i);
            m_items.removeAt(i);
            m_revisions.removeAt(i);
            endRemoveRows();
            ++removed;
        }
    }
    return removed;
}

void MomentFeedModel::touch(Kind kind)
{
    // The fixed rows share this one counter.
    ++m_fixedRevision;
    const QModelIndex at = indexOfKind(kind);
    emit dataChanged(at, at);
}
