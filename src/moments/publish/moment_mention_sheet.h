// The mention picker of the publish page: a sheet of the contacts with check boxes; "Done" writes
// "@name " of each chosen contact into the text field.
#pragma once

#include <QStringList>
#include <QVariantList>
#include <QWidget>

#include <qcorotask.h>

class InputField;
class QVBoxLayout;

class MomentMentionSheet : public QWidget {
    Q_OBJECT
public:
    MomentMentionSheet(QVariantList contacts, InputField *field, QWidget *parent = nullptr);

    const QStringList &selection() const { return m_selection; }
    // Toggles a contact's key, as a tap on its row does.
    void toggle(const QString &key);
    // Writes the mentions into the field, puts the caret at the end and closes the sheet.
    void done();
    QSize sizeHint() const override;

private:
    void rebuildRows();

    QVariantList m_contacts;
    InputField *m_field;
    QStringList m_selection;
    QVBoxLayout *m_rows = nullptr;
};

// Reloads the contacts when they belong to another account (or there are none), then shows the
// "No contacts" dialog or the sheet; completes when the sheet closes. Changes only `field`.
QCoro::Task<> showMomentMentionPicker(QWidget *context, InputField *field);
