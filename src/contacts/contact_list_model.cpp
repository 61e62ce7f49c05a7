#include "contacts/contact_list_model.h"

int ContactListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ContactListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return int(row.kind);
    case ContactRole:
        if (row.kind == Kind::contact)
            return m_sections.at(row.section).list.at(row.entry).data;
        return {};
    case InitialRole:
        if (row.section >= 0)
            return m_sections.at(row.section).initial;
        return {};
    case Qt::DisplayRole:
        if (row.kind == Kind::contact)
            return m_sections.at(row.section).list.at(row.entry).data.value(QStringLiteral("name"));
        if (row.kind == Kind::header)
            return m_sections.at(row.section).initial;
        return {};
    default:
        return {};
    }
}

void ContactListModel::setSections(QList<ContactSection> sections, int contactCount)
{
    beginResetModel();
    m_sections = std::move(sections);
    m_count = contactCount;
    m_rows.clear();
    m_headerRows.clear();
    m_rows.append({ Kind::groups });
    m_rows.append({ Kind::blacklist });
    for (int s = 0; s < m_sections.size(); ++s) {
        m_headerRows.append(int(m_rows.size()));
        m_rows.append({ Kind::header, s });
        for (int e = 0; e < m_sections.at(s).list.size(); ++e)
            m_rows.append({ Kind::contact, s, e });
    }
    m_rows.append({ Kind::footer });
    endResetModel();
}

ContactListModel::Kind ContactListModel::kindAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).kind : Kind::footer;
}

int ContactListModel::itemOfRow(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return 0;
    const Row &r = m_rows.at(row);
    switch (r.kind) {
    case Kind::groups:
    case Kind::blacklist:
        return 0;
    case Kind::footer:
        return int(m_sections.size()) + 1;
    default:
        return r.section + 1;
    }
}

int ContactListModel::headerRowOf(int item) const
{
    return item >= 1 && item <= m_headerRows.size() ? m_headerRows.at(item - 1) : -1;
}
