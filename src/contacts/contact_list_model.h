// The Contacts tab's rows: the two top rows (group chats, blacklist), each section's header and
// contacts, and the footer with the count.
#pragma once

#include "contacts/contact_grouping.h"

#include <QAbstractListModel>

class ContactListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { groups, blacklist, header, contact, footer };
    enum Role {
        KindRole = Qt::UserRole + 1, // Kind as int
        ContactRole, // the contact item of a contact row
        InitialRole, // the section letter of a header or contact row
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The sections shown and the number of contacts the footer counts; one reset, as the whole
    // list is regrouped on each change.
    void setSections(QList<ContactSection> sections, int contactCount);
    const QList<ContactSection> &sections() const { return m_sections; }
    int contactCount() const { return m_count; }

    Kind kindAt(int row) const;
    // The item of a row as the index and the floating header count them: 0 the top rows, k the
    // k-th section (its header and contacts), sections + 1 the footer.
    int itemOfRow(int row) const;
    // The header row of the k-th section (from 1); -1 when there is none.
    int headerRowOf(int item) const;

private:
    struct Row {
        Kind kind;
        int section = -1;
        int entry = -1;
    };
    QList<ContactSection> m_sections;
    QList<Row> m_rows { { Kind::groups }, { Kind::blacklist }, { Kind::footer } };
    QList<int> m_headerRows;
    int m_count = 0;
};
