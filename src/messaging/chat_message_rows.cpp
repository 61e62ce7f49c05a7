#include "messaging/chat_message_rows.h"

#include "messaging/variant_text.h"

#include <QMetaType>
#include <QSet>

namespace {

// Read as the open-chat state compares uuids: a null one is "".
QString uuidOf(const QVariant &row)
{
    return VariantText::textOf(row.toMap().value(QStringLiteral("uuid")));
}

} // namespace

ChatMessageRows::ChatMessageRows(QObject *parent)
    : QObject(parent)
{
}

int ChatMessageRows::indexOf(const QString &uuid) const
{
    ensureIndex();
    const auto it = m_sequence.constFind(uuid);
    return it == m_sequence.cend() ? -1 : int(*it - m_base);
}

void ChatMessageRows::replace(QVariantList list)
{
    m_sequence.clear();
    m_indexed = false;
    m_list.set(std::move(list));
    emit reset();
}

int ChatMessageRows::insertNewer(const QVariantList &oldestFirst)
{
    const QVariantList added = unknownRows(oldestFirst);
    const int n = int(added.size());
    m_list.modify([&](QVariantList &list) {
        for (const QVariant &row : added)
            list.prepend(row);
    });
    // Row j of the new block is the n-1-j'th added; going up from the last row keeps the first
    // of a repeated uuid in the table.
    m_base -= n;
    for (int j = n - 1; j >= 0; --j) {
        const QString uuid = uuidOf(added.at(n - 1 - j));
        auto it = m_sequence.find(uuid);
        if (it != m_sequence.end()) {
            m_repeats = true;
            *it = m_base + j;
        } else {
            m_sequence.insert(uuid, m_base + j);
        }
    }
    if (n > 0)
        emit rowsInserted(0, n);
    return n;
}

int ChatMessageRows::insertOlder(const QVariantList &newestFirst)
{
    const QVariantList added = unknownRows(newestFirst);
    const int first = count();
    const int n = int(added.size());
    m_list.modify([&](QVariantList &list) { list.append(added); });
    for (int j = 0; j < n; ++j) {
        const QString uuid = uuidOf(added.at(j));
        if (m_sequence.contains(uuid))
            m_repeats = true;
        else
            m_sequence.insert(uuid, m_base + first + j);
    }
    if (n > 0)
        emit rowsInserted(first, n);
    return n;
}

bool ChatMessageRows::patch(const QString &uuid, const QVariantMap &fields)
{
    const int row = indexOf(uuid);
    if (row < 0)
        return false;
    m_list.modify([&](QVariantList &list) {
        // operator[] copies the list only when a caller shares it; the row's map is edited
        // inside its QVariant, copied only when a caller shares that map.
        QVariant &item = list[row];
        if (item.metaType() == QMetaType::fromType<QVariantMap>()) {
            auto &map = *static_cast<QVariantMap *>(item.data());
            for (auto it = fields.cbegin(); it != fields.cend(); ++it)
                map.insert(it.key(), it.value());
            map.insert(QStringLiteral("uuid"), uuid);
        } else {
            QVariantMap map = item.toMap();
            for (auto it = fields.cbegin(); it != fields.cend(); ++it)
                map.insert(it.key(), it.value());
            map.insert(QStringLiteral("uuid"), uuid);
            item = map;
        }
    });
    emit rowPatched(row, uuid, fields.keys());
    return true;
}

bool ChatMessageRows::remove(const QString &uuid)
{
    const int row = indexOf(uuid);
    if (row < 0)
        return false;
    const int before = count();
    m_list.modify([&](QVariantList &list) { list.removeAt(row); });
    if (m_repeats) {
        m_sequence.clear();
        m_indexed = false;
    } else {
        m_sequence.remove(uuid);
        const QVariantList &list = m_list.value();
        if (row < before / 2) {
            // The rows above move down by one number, and so does row 0's.
            for (int r = 0; r < row; ++r)
                ++m_sequence[uuidOf(list.at(r))];
            ++m_base;
        } else {
            for (int r = row; r < before - 1; ++r)
                --m_sequence[uuidOf(list.at(r))];
        }
    }
    emit rowsRemoved(row, 1);
    return true;
}

void ChatMessageRows::reconcile(QVariantList list)
{
    ensureIndex();
    QHash<QString, qsizetype> wanted;
    wanted.reserve(list.size());
    bool matchable = !m_repeats;
    for (qsizetype i = 0; matchable && i < list.size(); ++i) {
        const QString uuid = uuidOf(list.at(i));
        if (uuid.isEmpty() || wanted.contains(uuid))
            matchable = false;
        else
            wanted.insert(uuid, i);
    }
    // The rows kept must stand in the list's order: a move is not a row notice here.
    QStringList gone;
    qsizetype last = -1;
    for (qsizetype r = 0; matchable && r < count(); ++r) {
        const QString uuid = uuidOf(m_list.value().at(r));
        const auto it = wanted.constFind(uuid);
        if (it == wanted.cend()) {
            gone.prepend(uuid);
        } else if (*it < last) {
            matchable = false;
        } else {
            last = *it;
        }
    }
    if (!matchable) {
        replace(std::move(list));
        return;
    }
    // From the oldest up, so that each removal renumbers the fewest rows below it.
    for (const QString &uuid : std::as_const(gone))
        remove(uuid);
    // The rows left are the list's rows in its order, with the new ones missing between them.
    qsizetype i = 0;
    while (i < list.size()) {
        const QString uuid = uuidOf(list.at(i));
        if (i < count() && uuidOf(m_list.value().at(i)) == uuid) {
            const QVariantMap have = at(int(i));
            const QVariantMap want = list.at(i).toMap();
            if (have != want) {
                QStringList keys;
                for (auto it = want.cbegin(); it != want.cend(); ++it) {
                    if (have.value(it.key()) != it.value() || !have.contains(it.key()))
                        keys << it.key();
                }
                for (auto it = have.cbegin(); it != have.cend(); ++it) {
                    if (!want.contains(it.key()))
                        keys << it.key();
                }
                keys.sort();
                m_list.modify([&](QVariantList &rows) { rows[i] = list.at(i); });
                emit rowPatched(int(i), uuid, keys);
            }
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < list.size() && indexOf(uuidOf(list.at(end))) < 0)
            ++end;
        insertAt(int(i), list.mid(i, end - i));
        i = end;
    }
}

void ChatMessageRows::insertAt(int first, const QVariantList &block)
{
    const int n = int(block.size());
    if (n == 0)
        return;
    const int before = count();
    m_list.modify([&](QVariantList &list) {
        list.insert(first, n, QVariant());
        for (int j = 0; j < n; ++j)
            list[first + j] = block.at(j);
    });
    if (first == 0) {
        m_base -= n;
        for (int j = 0; j < n; ++j)
            m_sequence.insert(uuidOf(block.at(j)), m_base + j);
    } else if (first == before) {
        for (int j = 0; j < n; ++j)
            m_sequence.insert(uuidOf(block.at(j)), m_base + first + j);
    } else {
        // Between rows: rare (a hole filled), so the table is built again on next need.
        m_sequence.clear();
        m_indexed = false;
    }
    emit rowsInserted(first, n);
}

void ChatMessageRows::ensureIndex() const
{
    if (m_indexed)
        return;
    const QVariantList &list = m_list.value();
    m_sequence.clear();
    m_sequence.reserve(list.size());
    m_base = 0;
    m_repeats = false;
    // From the last row up, so that a repeated uuid ends on its first row.
    for (qsizetype r = list.size() - 1; r >= 0; --r) {
        const QString uuid = uuidOf(list.at(r));
        auto it = m_sequence.find(uuid);
        if (it != m_sequence.end()) {
            m_repeats = true;
            *it = r;
        } else {
            m_sequence.insert(uuid, r);
        }
    }
    m_indexed = true;
}

QVariantList ChatMessageRows::unknownRows(const QVariantList &rows) const
{
    ensureIndex();
    QSet<QString> seen;
    QVariantList out;
    for (const QVariant &row : rows) {
        const QString uuid = uuidOf(row);
        // A row without uuid always goes in, as it always did.
        if (!uuid.isEmpty() && (m_sequence.contains(uuid) || seen.contains(uuid)))
            continue;
        seen.insert(uuid);
        out.append(row);
    }
    return out;
}
