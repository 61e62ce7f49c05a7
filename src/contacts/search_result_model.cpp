#include "contacts/search_result_model.h"

int SearchResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const SearchRow &r = m_rows.at(index.row());
    if (role == KindRole)
        return int(r.kind);
    if (role == Qt::DisplayRole)
        return r.title;
    return {};
}

void SearchResultModel::setRows(QList<SearchRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

bool SearchResultModel::hasFooter() const
{
    return !m_rows.isEmpty() && m_rows.last().kind == SearchRow::Kind::footer;
}

void SearchResultModel::appendRows(QList<SearchRow> rows)
{
    if (rows.isEmpty())
        return;
    const int at = int(m_rows.size()) - (hasFooter() ? 1 : 0);
    beginInsertRows({}, at, at + int(rows.size()) - 1);
    for (qsizetype i = 0; i < rows.size(); ++i)
        m_rows.insert(at + i, std::move(rows[i]));
    endInsertRows();
}

void SearchResultModel::setFooter(const QString &text)
{
    if (text.isEmpty()) {
        if (hasFooter()) {
            const int last = int(m_rows.size()) - 1;
            beginRemoveRows({}, last, last);
            m_rows.removeLast();
            endRemoveRows();
        }
        return;
    }
    if (hasFooter()) {
        m_rows.last().title = text;
        const QModelIndex i = index(int(m_rows.size()) - 1);
        emit dataChanged(i, i);
        return;
    }
    SearchRow footer;
    footer.kind = SearchRow::Kind::footer;
    footer.title = text;
    footer.hover = false;
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    m_rows.append(std::move(footer));
    endInsertRows();
}

QString SearchResultModel::footerText() const
{
    return hasFooter() ? m_rows.last().title : QString();
}

QList<SearchRow> SearchResultModel::items() const
{
    QList<SearchRow> out;
    for (const SearchRow &r : m_rows) {
        if (r.kind == SearchRow::Kind::item)
            out.append(r);
    }
    return out;
}
