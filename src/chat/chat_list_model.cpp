#include "chat/chat_list_model.h"

#include "messaging/variant_text.h"

#include <QBitArray>
#include <QSet>

namespace {

bool sameMap(const QVariantMap &a, const QVariantMap &b)
{
    return a.isSharedWith(b) || a == b;
}

} // namespace

QString ChatListModel::keyOf(const QVariantMap &chat, int index)
{
    const QString uuid = VariantText::textOf(chat.value(QStringLiteral("uuid")));
    // "#" never starts a chat key (group id, "_", user id), so the two kinds cannot meet.
    return uuid.isEmpty() ? QStringLiteral("#%1").arg(index) : uuid;
}

int ChatListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return VariantText::textOf(row.chat.value(QStringLiteral("title")));
    case ChatRole:
        return row.chat;
    case KeyRole:
        return row.key;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(ChatRole, "chat");
    names.insert(KeyRole, "key");
    return names;
}

QVariantMap ChatListModel::chatAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).chat : QVariantMap();
}

QString ChatListModel::keyAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).key : QString();
}

int ChatListModel::rowOf(const QString &key) const
{
    return m_index.value(key, -1);
}

void ChatListModel::reindexFrom(int first)
{
    for (int i = first; i < m_rows.size(); ++i)
        m_index.insert(m_rows.at(i).key, i);
}

void ChatListModel::setChats(const QVariantList &chats)
{
    QList<Row> next;
    next.reserve(chats.size());
    // Whether every new row is a shown row's very map, each shown row used once: then the keys
    // are the shown ones, none is gone when the counts agree, and no set of keys is needed.
    QBitArray used(m_rows.size());
    bool allShown = true;
    for (int i = 0; i < chats.size(); ++i) {
        Row row { {}, chats.at(i).toMap() };
        // The engine hands unchanged rows over as the very maps shown; their key is known. A
        // refresh mostly shifts rows by one or two, so the rows nearby are the ones to ask. Keys
        // made from an index or against a repeat ("#") are worked out afresh.
        for (const int d : { 0, -1, 1, -2, 2 }) {
            const int j = i + d;
            if (j >= 0 && j < m_rows.size() && !used.testBit(j)
                && m_rows.at(j).chat.isSharedWith(row.chat)
                && !m_rows.at(j).key.contains(QLatin1Char('#'))) {
                row.key = m_rows.at(j).key;
                used.setBit(j);
                break;
            }
        }
        if (row.key.isEmpty()) {
            row.key = keyOf(row.chat, i);
            allShown = false;
        }
        next.append(std::move(row));
    }

    if (!allShown || next.size() != m_rows.size()) {
        QSet<QString> nextKeys;
        nextKeys.reserve(next.size());
        for (Row &row : next) {
            // The store keeps uuids unique; a repeated one still gets a row of its own.
            while (nextKeys.contains(row.key))
                row.key += QStringLiteral("#");
            nextKeys.insert(row.key);
        }
        // Rows that are gone, in blocks from the bottom so the rows above keep their numbers.
        bool removed = false;
        for (int i = int(m_rows.size()) - 1; i >= 0;) {
            if (nextKeys.contains(m_rows.at(i).key)) {
                --i;
                continue;
            }
            int first = i;
            while (first > 0 && !nextKeys.contains(m_rows.at(first - 1).key))
                --first;
            beginRemoveRows({}, first, i);
            for (int r = i; r >= first; --r)
                m_index.remove(m_rows.at(r).key);
            m_rows.remove(first, i - first + 1);
            endRemoveRows();
            removed = true;
            i = first - 1;
        }
        if (removed)
            reindexFrom(0);
    }

    // Every row before `i` is in place; each step puts next[i] there.
    QSet<QString> changed;
    int moves = 0;
    for (int i = 0; i < next.size(); ++i) {
        const QString &key = next.at(i).key;
        if (i < m_rows.size() && m_rows.at(i).key == key) {
            if (!sameMap(m_rows.at(i).chat, next.at(i).chat))
                changed.insert(key);
            m_rows[i].chat = next.at(i).chat;
            continue;
        }
        const auto found = m_index.constFind(key);
        if (found == m_index.cend()) {
            int last = i;
            while (last + 1 < next.size() && !m_index.contains(next.at(last + 1).key))
                ++last;
            beginInsertRows({}, i, last);
            for (int r = i; r <= last; ++r)
                m_rows.insert(r, next.at(r));
            endInsertRows();
            reindexFrom(i);
            i = last;
            continue;
        }
        if (++moves > maxMovesPerRefresh) {
            applyOrder(next, i);
            for (int r = i; r < next.size(); ++r) {
                if (!sameMap(m_rows.at(r).chat, next.at(r).chat))
                    changed.insert(next.at(r).key);
                m_rows[r].chat = next.at(r).chat;
            }
            break;
        }
        const int from = found.value();
        beginMoveRows({}, from, from, {}, i);
        m_rows.move(from, i);
        endMoveRows();
        for (int r = i; r <= from; ++r)
            m_index.insert(m_rows.at(r).key, r);
        if (!sameMap(m_rows.at(i).chat, next.at(i).chat))
            changed.insert(key);
        m_rows[i].chat = next.at(i).chat;
    }

    // Field changes, in runs of neighbouring rows.
    QList<int> rows;
    rows.reserve(changed.size());
    for (const QString &key : std::as_const(changed))
        rows.append(m_index.value(key));
    std::sort(rows.begin(), rows.end());
    for (int k = 0; k < rows.size();) {
        int end = k;
        while (end + 1 < rows.size() && rows.at(end + 1) == rows.at(end) + 1)
            ++end;
        emit dataChanged(index(rows.at(k)), index(rows.at(end)));
        k = end + 1;
    }
}

void ChatListModel::applyOrder(QList<Row> &next, int from)
{
    // New rows first, at the end, so that the reorder below keeps the row count.
    QList<Row> added;
    for (int i = from; i < next.size(); ++i)
        if (!m_index.contains(next.at(i).key))
            added.append(next.at(i));
    if (!added.isEmpty()) {
        const int first = int(m_rows.size());
        beginInsertRows({}, first, first + int(added.size()) - 1);
        m_rows.append(added);
        endInsertRows();
        reindexFrom(first);
    }

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QList<QString> beforeKeys;
    beforeKeys.reserve(before.size());
    for (const QModelIndex &i : before)
        beforeKeys.append(m_rows.at(i.row()).key);
    QList<Row> ordered = m_rows.mid(0, from);
    ordered.reserve(next.size());
    for (int i = from; i < next.size(); ++i)
        ordered.append(m_rows.at(m_index.value(next.at(i).key)));
    m_rows = std::move(ordered);
    reindexFrom(from);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k)
        after.append(index(m_index.value(beforeKeys.at(k)), before.at(k).column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ChatListModel::patchChat(const QString &key, const QVariantMap &fields)
{
    const int row = rowOf(key);
    if (row < 0)
        return;
    QVariantMap &chat = m_rows[row].chat;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        chat.insert(it.key(), it.value());
    emit dataChanged(index(row), index(row));
}

void ChatListModel::removeChat(const QString &key)
{
    const int row = rowOf(key);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_index.remove(key);
    m_rows.remove(row);
    endRemoveRows();
    reindexFrom(row);
}
