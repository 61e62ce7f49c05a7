// The password popup: a new password twice, confirmed by an SMS code to the bound phone; without
// a bound phone it asks for the current password, leads to the binding popup and shows the code
// row as soon as one is bound.
#pragma once

#include <QWidget>

#include <qcorotask.h>

class InputField;
class QuilButtonWidget;
class SmallButton;
class SmsCountdown;

class EditPasswordPage : public QWidget {
    Q_OBJECT
public:
    // `hasPassword`: the user info's `password` flag.
    explicit EditPasswordPage(bool hasPassword, QWidget *parent = nullptr);
    ~EditPasswordPage() override;

    // The form as typed: old_password, password, confirm_password, sms_code.
    QString value(const QString &key) const;
    // The code row shows (a phone is bound now).
    bool showsSmsRow() const;
    // The current password is asked for and sent: no phone is bound and the account has one.
    bool asksCurrentPassword() const;

    QWidget *smsRow() const { return m_smsRow; }
    QuilButtonWidget *bindPhoneLink() const { return m_bindLink; }
    InputField *codeField() const { return m_code; }
    InputField *currentPasswordField() const { return m_current; }
    InputField *passwordField() const { return m_password; }
    InputField *confirmField() const { return m_confirm; }
    SmsCountdown *countdown() const { return m_countdown; }
    SmallButton *doneButton() const { return m_done; }

    QCoro::Task<bool> onSendSms();
    QCoro::Task<> onSubmit();
    QCoro::Task<> openBindPhone();

private:
    void refresh();

    bool m_hasPassword;
    QString m_oldPassword, m_passwordText, m_confirmText, m_smsCode;
    QWidget *m_smsRow = nullptr;
    QuilButtonWidget *m_bindLink = nullptr;
    InputField *m_code = nullptr;
    QWidget *m_currentRow = nullptr;
    InputField *m_current = nullptr;
    InputField *m_password = nullptr;
    InputField *m_confirm = nullptr;
    SmsCountdown *m_countdown = nullptr;
    SmallButton *m_done = nullptr;
};
