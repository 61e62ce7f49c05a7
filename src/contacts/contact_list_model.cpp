/*
 * Flattens the sections into one list of rows: two fixed rows, then a header and its contacts per
 * section, then the footer. Besides the rows it keeps where the headers stand, so that positions
 * translate both ways between rows and items, where item 0 is the top rows and item k the k-th
 * section. New contacts replace the rows through applyRows, which gets keyOf and sameRow to
 * compare old with new.
 */
#include "contacts/contact_list_model.h"

#include "messaging/variant_text.h"

namespace {

// Identifies a row whatever it shows: a contact keeps its key when its name changes. The prefixes
// keep a header and a contact apart.
QString keyOf(const ContactRow &row)
{
    switch (row.kind) {
    case ContactRowKind::header:
        return QStringLiteral("h") + row.initial;
    case ContactRowKind::contact:
        return QStringLiteral("c")
            + VariantText::textOf(row.contact.value(QStringLiteral("user_id")));
    default:
        // The other kinds occur once each, so the kind's number is key enough.
        return QString::number(int(row.kind));
    }
}

bool sameRow(const ContactRow &a, const ContactRow &b)
{
    // Compares content only: the count tells two footers apart, the item two contacts.
    return a.initial == b.initial && a.count == b.count && a.contact == b.contact;
}

} // namespace

ContactListModel::ContactListModel(QObject *parent)
    : KeyedListModel(parent)
{
    // Even without contacts the model has three rows: the two at the top and the footer.
    setSections({}, 0);
}

QVariant ContactListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ContactRow &row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return int(row.kind);
    case ContactRole:
        if (row.kind == Kind::contact)
            return row.contact;
        return {};
    case InitialRole:
        // Section is -1 for the top rows and the footer; contacts answer with their section's
        // letter, as headers do.
        if (row.section >= 0)
            return row.initial;
        return {};
    case Qt::DisplayRole:
        if (row.kind == Kind::contact)
            return row.contact.value(QStringLiteral("name"));
        if (row.kind == Kind::header)
            return row.initial;
        return {};
    default:
        return {};
    }
}

void ContactListModel::setSections(QList<ContactSection> sections, int contactCount)
{
    QList<ContactRow> rows;
    QList<int> headerRows;
    rows.append({ Kind::groups, -1, {}, {}, 0 });
    rows.append({ Kind::blacklist, -1, {}, {}, 0 });
    for (int s = 0; s < sections.size(); ++s) {
        const ContactSection &section = sections.at(s);
        // Noted before the header is appended, so the size is the header's own row. Sections of
        // three and two contacts put headers at rows 2 and 6 and the footer at 9.
        headerRows.append(int(rows.size()));
        rows.append({ Kind::header, s, section.initial, {}, 0 });
        for (const ContactEntry &entry : section.list)
            rows.append({ Kind::contact, s, section.initial, entry.data, 0 });
    }
    rows.append({ Kind::footer, -1, {}, {}, contactCount });
    // The footer paints the count: it is known before the rows tell of their change.
    m_sections = std::move(sections);
    m_count = contactCount;
    m_headerRows = std::move(headerRows);
    applyRows(std::move(rows), keyOf, sameRow);
}

ContactListModel::Kind ContactListModel::kindAt(int row) const
{
    // A row out of range counts as the footer, which has no action on a click.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).kind : Kind::footer;
}

int ContactListModel::itemOfRow(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return 0;
    const ContactRow &r = m_rows.at(row);
    switch (r.kind) {
    case Kind::groups:
    case Kind::blacklist:
        return 0;
    case Kind::footer:
        // One past the last section; ContactList bounds it back to the last.
        return int(m_sections.size()) + 1;
    default:
        return r.section + 1;
    }
}

int ContactListModel::headerRowOf(int item) const
{
    // Items count from 1. Item 0 and items past the last section have no header and give -1, which
    // makes an invalid index.
    return item >= 1 && item <= m_headerRows.size() ? m_headerRows.at(item - 1) : -1;
}
