// The Contacts tab's rows: the two top rows (group chats, blacklist), each section's header and
// contacts, and the footer with the count.
#pragma once

#include "contacts/contact_grouping.h"
#include "shell/components/keyed_list_model.h"

enum class ContactRowKind { groups, blacklist, header, contact, footer };

// What one row shows; the section it belongs to (from 0) for the index and the floating header.
struct ContactRow {
    ContactRowKind kind;
    int section = -1;
    QString initial;
    QVariantMap contact;
    int count = 0; // the footer's
};

class ContactListModel : public KeyedListModel<ContactRow> {
    Q_OBJECT
public:
    using Kind = ContactRowKind;
    enum Role {
        KindRole = Qt::UserRole + 1, // Kind as int
        ContactRole, // the contact item of a contact row
        InitialRole, // the section letter of a header or contact row
    };

    ContactListModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The sections shown and the number of contacts the footer counts. The list is regrouped on
    // each change, and applied as row changes: contacts are known by their user id.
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
    QList<ContactSection> m_sections;
    QList<int> m_headerRows;
    int m_count = 0;
};
