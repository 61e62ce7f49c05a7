/*
 * Turns the newest-first message rows into a list model that runs from oldest to newest, with a
 * footer entry at row 0. A message at source index i sits at model row m_count - i, so with 5
 * messages index 0 is row 5 and index 4 is row 1. The source's signals drive the on... handlers,
 * which keep m_count and m_uuids as the model's own snapshot, changed only between the begin and
 * end calls. Revisions and parsed times are cached by uuid and dropped when a message is removed
 * or the source is reset.
 */
#include "chat/message_list/chat_message_model.h"

#include "messaging/chat_message_rows.h"

#include <optional>

namespace {

QString uuidOf(const QVariantMap &m)
{
    return m.value(QStringLiteral("uuid")).toString();
}

} // namespace

ChatMessageModel::ChatMessageModel(ChatMessageRows *rows, QObject *parent)
    : QAbstractListModel(parent)
    , m_rows(rows)
{
    // Without a source the model still has its footer row.
    if (!rows)
        return;
    m_count = rows->count();
    for (int i = 0; i < m_count; ++i)
        m_uuids.append(uuidOf(rows->at(i)));
    connect(rows, &ChatMessageRows::rowsInserted, this, &ChatMessageModel::onInserted);
    connect(rows, &ChatMessageRows::rowPatched, this,
        [this](int row, const QString &uuid, const QStringList &) { onPatched(row, uuid); });
    connect(rows, &ChatMessageRows::rowsRemoved, this, &ChatMessageModel::onRemoved);
    connect(rows, &ChatMessageRows::reset, this, &ChatMessageModel::onReset);
    // When the source goes away, only the footer row is left.
    connect(rows, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_count = 0;
        m_uuids.clear();
        endResetModel();
    });
}

int ChatMessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count + 1;
}

QVariantMap ChatMessageModel::messageAt(int row) const
{
    if (!m_rows || row < 1 || row > m_count)
        return {};
    return m_rows->at(sourceIndex(row));
}

int ChatMessageModel::rowOf(const QString &uuid) const
{
    if (!m_rows)
        return -1;
    const int i = m_rows->indexOf(uuid);
    // Never 0 for a message that is found, as that row is the footer's.
    return i < 0 ? -1 : m_count - i;
}

QVariant ChatMessageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() > m_count)
        return {};
    if (index.row() == 0)
        return role == FooterRole ? QVariant::fromValue(m_footer) : QVariant();
    const QVariantMap m = messageAt(index.row());
    switch (role) {
    case MessageRole:
        return m;
    case UuidRole:
        return uuidOf(m);
    case TypeRole:
        return m.value(QStringLiteral("type"));
    case OwnRole:
        // Anything but "receive" counts as own, a missing action included.
        return m.value(QStringLiteral("action")).toString() != QLatin1String("receive");
    case RevisionRole:
        // A message not patched yet has revision 0.
        return m_revisions.value(uuidOf(m));
    case SeparatorRole:
        return separatorAt(index.row());
    default:
        return {};
    }
}

// Compares a message with its older neighbour, one row up. Whole minutes count: 299 seconds make 4
// and show no separator, 300 make 5 and do. The absolute value covers neighbours whose times are
// out of order.
bool ChatMessageModel::separatorAt(int row) const
{
    if (!m_rows || row < 1 || row > m_count)
        return false;
    const auto secsOf = [this](int r) -> std::optional<qint64> {
        const QVariantMap m = messageAt(r);
        const QString uuid = uuidOf(m);
        auto it = m_times.constFind(uuid);
        if (it != m_times.cend())
            return *it;
        const QString text = m.value(QStringLiteral("time")).toString();
        const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // A time that does not parse counts as now: not cached, now moves.
        if (!t.isValid())
            return std::nullopt;
        return *m_times.insert(uuid, t.toSecsSinceEpoch());
    };
    if (row == 1)
        return true; // the oldest loaded message always shows its separator
    // Read once for both, so two neighbours without a usable time are 0 apart and get no
    // separator.
    const auto now = QDateTime::currentSecsSinceEpoch();
    const qint64 a = secsOf(row).value_or(now);
    const qint64 b = secsOf(row - 1).value_or(now);
    return qAbs((a - b) / 60) > 4;
}

void ChatMessageModel::setFooter(const FooterState &state)
{
    if (state == m_footer)
        return;
    m_footer = state;
    emit dataChanged(index(0), index(0));
}

void ChatMessageModel::onInserted(int first, int count)
{
    if (count <= 0 || !m_rows)
        return;
    const int total = m_count + count;
    // Source indexes run against model rows, so the block is mirrored using the new total. Two
    // older messages appended to 5 have first = 5 and total = 7 and become rows 1 to 2; two new
    // ones at first = 0 become rows 6 to 7.
    const int top = total - first - count + 1;
    beginInsertRows({}, top, total - first);
    m_count = total;
    for (int i = 0; i < count; ++i)
        m_uuids.insert(first + i, uuidOf(m_rows->at(first + i)));
    endInsertRows();
    // The row just below the new ones now has a new older neighbour: its separator may change.
    const int below = total - first + 1;
    if (below <= m_count)
        emit dataChanged(index(below), index(below), { SeparatorRole });
}

void ChatMessageModel::onPatched(int row, const QString &uuid)
{
    if (row < 0 || row >= m_count)
        return;
    // Raised before dataChanged, so whoever answers that signal already reads the new revision.
    ++m_revisions[uuid];
    m_times.remove(uuid);
    // A patch can give the row another uuid. The snapshot follows it, because a later removal
    // reports the uuids from there.
    if (row < m_uuids.size() && m_uuids.at(row) != uuid) {
        m_times.remove(m_uuids.at(row));
        m_uuids[row] = uuid;
    }
    const QModelIndex i = index(m_count - row);
    emit dataChanged(i, i);
    // A new time moves the separator of the newer neighbour too.
    if (m_count - row + 1 <= m_count)
        emit dataChanged(index(m_count - row + 1), index(m_count - row + 1), { SeparatorRole });
}

void ChatMessageModel::onRemoved(int first, int count)
{
    if (count <= 0)
        return;
    // With 7 messages, removing 2 from source index 2 takes out rows 4 to 5. Row 4 then holds the
    // next newer message, whose older neighbour has changed, so its separator is announced below.
    const int top = m_count - first - count + 1;
    beginRemoveRows({}, top, m_count - first);
    m_count -= count;
    // Taken from the snapshot rather than the source, and before the entries are dropped from it.
    const QStringList gone = m_uuids.mid(first, count);
    m_uuids.remove(first, count);
    for (const QString &uuid : gone) {
        m_revisions.remove(uuid);
        m_times.remove(uuid);
    }
    endRemoveRows();
    // Sent after endRemoveRows(), so receivers find the model already without these rows.
    emit uuidsRemoved(gone);
    if (top <= m_count)
        emit dataChanged(index(top), index(top), { SeparatorRole });
}

void ChatMessageModel::onReset()
{
    beginResetModel();
    // All earlier uuids are reported as removed, even those that the source still holds after the
    // reset.
    const QStringList gone = m_uuids;
    m_count = m_rows ? m_rows->count() : 0;
    m_uuids.clear();
    for (int i = 0; i < m_count; ++i)
        m_uuids.append(uuidOf(m_rows->at(i)));
    m_revisions.clear();
    m_times.clear();
    endResetModel();
    emit uuidsRemoved(gone);
}
