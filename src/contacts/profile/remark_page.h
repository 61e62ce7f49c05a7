// The remark editor: the remark name, phone and description the signed-in user keeps about
// another user. Shown in a full-screen popup; it closes with the accepted form, or with nothing.
#pragma once

#include <QVariantMap>
#include <QWidget>

class InputField;
class SmallButton;

class RemarkPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxDescribe = 200;

    explicit RemarkPage(const QVariantMap &profile, QWidget *parent = nullptr);

    const QVariantMap &form() const { return m_form; }
    bool hasChanged() const;
    InputField *nameField() const { return m_name; }
    InputField *phoneField() const { return m_phone; }
    InputField *describeField() const { return m_describe; }
    SmallButton *doneButton() const { return m_done; }
    QWidget *cancelButton() const { return m_cancel; }

private:
    QWidget *inputRow(const QString &label, InputField *field);
    void store(const QString &key, const QString &text);
    void submit();

    QVariantMap m_profile;
    QVariantMap m_form;
    InputField *m_name = nullptr;
    InputField *m_phone = nullptr;
    InputField *m_describe = nullptr;
    SmallButton *m_done = nullptr;
    QWidget *m_cancel = nullptr;
};
