#include "chat/message_list/chat_message_model.h"

#include "messaging/chat_message_rows.h"

namespace {

QDateTime parseTime(const QString &text, bool missing)
{
    if (missing)
        return QDateTime(QDate(1, 1, 1), QTime(0, 0));
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return t.isValid() ? t : QDateTime::currentDateTime();
}

QString uuidOf(const QVariantMap &m)
{
    return m.value(QStringLiteral("uuid")).toString();
}

} // namespace

ChatMessageModel::ChatMessageModel(ChatMessageRows *rows, QObject *parent)
    : QAbstractListModel(parent)
    , m_rows(rows)
{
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
        return m.value(QStringLiteral("action")).toString() != QLatin1String("receive");
    case RevisionRole:
        return m_revisions.value(uuidOf(m));
    case SeparatorRole: {
        const bool oldest = index.row() == 1;
        const QVariantMap older = oldest ? QVariantMap() : messageAt(index.row() - 1);
        return separatorBetween(m.value(QStringLiteral("time")).toString(),
            oldest ? QString() : older.value(QStringLiteral("time")).toString());
    }
    default:
        return {};
    }
}

bool ChatMessageModel::separatorBetween(const QString &time, const QString &olderTime)
{
    const QDateTime a = parseTime(time, time.isNull());
    const QDateTime b = parseTime(olderTime, olderTime.isNull());
    const qint64 minutes = b.secsTo(a) / 60;
    return qAbs(minutes) > 4;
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
    ++m_revisions[uuid];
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
    const int top = m_count - first - count + 1;
    beginRemoveRows({}, top, m_count - first);
    m_count -= count;
    const QStringList gone = m_uuids.mid(first, count);
    m_uuids.remove(first, count);
    for (const QString &uuid : gone)
        m_revisions.remove(uuid);
    endRemoveRows();
    emit uuidsRemoved(gone);
    if (top <= m_count)
        emit dataChanged(index(top), index(top), { SeparatorRole });
}

void ChatMessageModel::onReset()
{
    beginResetModel();
    const QStringList gone = m_uuids;
    m_count = m_rows ? m_rows->count() : 0;
    m_uuids.clear();
    for (int i = 0; i < m_count; ++i)
        m_uuids.append(uuidOf(m_rows->at(i)));
    m_revisions.clear();
    endResetModel();
    emit uuidsRemoved(gone);
}
