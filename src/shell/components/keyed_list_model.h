// A list model whose rows carry a key. A new list is applied as row changes (removals, inserts,
// moves, and a data change for each kept row whose content changed), never as a reset, so a view
// keeps its scroll position, hover and selection across refreshes.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>

template<typename Row> class KeyedListModel : public QAbstractListModel {
public:
    // Beyond this many moves in one refresh, the rest of the order is applied as one layout
    // change: cheaper than a move notice per row when the whole list was reordered.
    static constexpr int maxMovesPerRefresh = 64;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

    const QList<Row> &rows() const { return m_rows; }
    // The key a row was given; a repeated key gets "#" added until it is unique.
    QString keyAt(int row) const
    {
        return row >= 0 && row < m_keys.size() ? m_keys.at(row) : QString();
    }

protected:
    // Brings the rows to `next`, in its order. `keyOf(row)` names a row; `same(a, b)` tells
    // whether two rows of one key show the same.
    template<typename KeyOf, typename Same> void applyRows(QList<Row> next, KeyOf keyOf, Same same)
    {
        QList<QString> keys;
        keys.reserve(next.size());
        QSet<QString> wanted;
        wanted.reserve(next.size());
        for (const Row &row : std::as_const(next)) {
            QString key = keyOf(row);
            while (wanted.contains(key))
                key += QLatin1Char('#');
            wanted.insert(key);
            keys.append(std::move(key));
        }

        // Rows that are gone, in blocks from the bottom so the rows above keep their numbers.
        for (int i = int(m_rows.size()) - 1; i >= 0;) {
            if (wanted.contains(m_keys.at(i))) {
                --i;
                continue;
            }
            int first = i;
            while (first > 0 && !wanted.contains(m_keys.at(first - 1)))
                --first;
            beginRemoveRows({}, first, i);
            m_rows.remove(first, i - first + 1);
            m_keys.remove(first, i - first + 1);
            endRemoveRows();
            i = first - 1;
        }
        QHash<QString, int> at;
        at.reserve(m_keys.size());
        const auto reindexFrom = [&](int first, int last) {
            for (int r = first; r <= last && r < m_keys.size(); ++r)
                at.insert(m_keys.at(r), r);
        };
        reindexFrom(0, int(m_keys.size()) - 1);

        // Every row before `i` is in place; each step puts next[i] there.
        QList<int> changed;
        int moves = 0;
        for (int i = 0; i < next.size(); ++i) {
            if (i < m_keys.size() && m_keys.at(i) == keys.at(i)) {
                if (!same(m_rows.at(i), next.at(i)))
                    changed.append(i);
                m_rows[i] = std::move(next[i]);
                continue;
            }
            const auto found = at.constFind(keys.at(i));
            if (found == at.cend()) {
                int last = i;
                while (last + 1 < next.size() && !at.contains(keys.at(last + 1)))
                    ++last;
                beginInsertRows({}, i, last);
                for (int r = i; r <= last; ++r) {
                    m_rows.insert(r, std::move(next[r]));
                    m_keys.insert(r, keys.at(r));
                }
                endInsertRows();
                reindexFrom(i, int(m_keys.size()) - 1);
                i = last;
                continue;
            }
            if (++moves > maxMovesPerRefresh) {
                reorder(next, keys, i, same, changed);
                break;
            }
            const int from = found.value();
            beginMoveRows({}, from, from, {}, i);
            m_rows.move(from, i);
            m_keys.move(from, i);
            endMoveRows();
            reindexFrom(i, from);
            if (!same(m_rows.at(i), next.at(i)))
                changed.append(i);
            m_rows[i] = std::move(next[i]);
        }

        // Field changes, in runs of neighbouring rows.
        std::sort(changed.begin(), changed.end());
        for (qsizetype k = 0; k < changed.size();) {
            qsizetype end = k;
            while (end + 1 < changed.size() && changed.at(end + 1) == changed.at(end) + 1)
                ++end;
            emit dataChanged(index(changed.at(k)), index(changed.at(end)));
            k = end + 1;
        }
    }

    // Inserts `rows` before row `at`, each keyed by `keyOf`.
    template<typename KeyOf> void insertKeyed(int at, QList<Row> rows, KeyOf keyOf)
    {
        if (rows.isEmpty())
            return;
        QSet<QString> taken(m_keys.cbegin(), m_keys.cend());
        beginInsertRows({}, at, at + int(rows.size()) - 1);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QString key = keyOf(rows.at(i));
            while (taken.contains(key))
                key += QLatin1Char('#');
            taken.insert(key);
            m_keys.insert(at + i, std::move(key));
            m_rows.insert(at + i, std::move(rows[i]));
        }
        endInsertRows();
    }
    void removeKeyed(int first, int last)
    {
        beginRemoveRows({}, first, last);
        m_rows.remove(first, last - first + 1);
        m_keys.remove(first, last - first + 1);
        endRemoveRows();
    }

    // Changed in place only with a dataChanged for the row; rows come and go by the calls above.
    QList<Row> m_rows;

private:
    // Rows from `from` on take the order of `next` in one layout change. New rows come first, at
    // the end, so that the reorder keeps the row count.
    template<typename Same>
    void reorder(
        QList<Row> &next, const QList<QString> &keys, int from, Same &same, QList<int> &changed)
    {
        QHash<QString, int> at;
        at.reserve(keys.size());
        for (int r = 0; r < m_keys.size(); ++r)
            at.insert(m_keys.at(r), r);
        QList<int> added;
        for (int i = from; i < next.size(); ++i) {
            if (!at.contains(keys.at(i)))
                added.append(i);
        }
        if (!added.isEmpty()) {
            const int first = int(m_rows.size());
            beginInsertRows({}, first, first + int(added.size()) - 1);
            for (const int i : std::as_const(added)) {
                at.insert(keys.at(i), int(m_rows.size()));
                m_rows.append(next.at(i));
                m_keys.append(keys.at(i));
            }
            endInsertRows();
        }
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        QList<QString> beforeKeys;
        beforeKeys.reserve(before.size());
        for (const QModelIndex &i : before)
            beforeKeys.append(m_keys.at(i.row()));
        QList<Row> rows = m_rows.mid(0, from);
        for (int i = from; i < next.size(); ++i) {
            if (!same(m_rows.at(at.value(keys.at(i))), next.at(i)))
                changed.append(i);
            rows.append(std::move(next[i]));
        }
        m_rows = std::move(rows);
        m_keys = keys;
        for (int r = from; r < m_keys.size(); ++r)
            at.insert(m_keys.at(r), r);
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype k = 0; k < before.size(); ++k)
            after.append(index(at.value(beforeKeys.at(k)), before.at(k).column()));
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    QList<QString> m_keys;
};
