/*
 * Keeps the notices in a list that grows at its end, pairs each with a fold flag and tells
 * attached views about inserted rows and changed flags.
 */
#include "account/notify/notice_list_model.h"

int NoticeListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NoticeListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case NoticeRole:
        return row.notice;
    case ExpandedRole:
        return row.expanded;
    case Qt::DisplayRole:
        return row.notice.value(QStringLiteral("title"));
    default:
        return {};
    }
}

// Setting the value a row already has succeeds without a signal, so views are not made to update
// for nothing. Roles other than ExpandedRole are refused.
bool NoticeListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != ExpandedRole
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    Row &row = m_rows[index.row()];
    if (row.expanded == value.toBool())
        return true;
    row.expanded = value.toBool();
    emit dataChanged(index, index, { ExpandedRole });
    return true;
}

Qt::ItemFlags NoticeListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QHash<int, QByteArray> NoticeListModel::roleNames() const
{
    return { { NoticeRole, "notice" }, { ExpandedRole, "expanded" } };
}

void NoticeListModel::append(const QVariantList &notices)
{
    if (notices.isEmpty())
        return;
    const int first = int(m_rows.size());
    // The last row is inclusive: 10 notices after 20 rows are announced as 20 to 29. An empty page
    // has returned above, since its last row would lie before its first.
    beginInsertRows({}, first, first + int(notices.size()) - 1);
    for (const QVariant &n : notices)
        m_rows.append({ n.toMap(), false });
    endInsertRows();
}

QVariantMap NoticeListModel::notice(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).notice : QVariantMap();
}
