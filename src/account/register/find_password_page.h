// The password recovery page: the bound phone, the SMS code sent to it and the new password
// twice; "Confirm" posts the form as typed and leads back to the sign-in page.
#pragma once

#include "foundation/request.h"

#include <QWidget>

#include <qcorotask.h>

class InputField;
class PhoneField;
class QuilButtonWidget;
class SmsCountdown;

class FindPasswordPage : public QWidget {
    Q_OBJECT
public:
    explicit FindPasswordPage(QWidget *parent = nullptr);
    ~FindPasswordPage() override;

    // country_num, phone, code, password, confirm_password.
    const Form &form() const { return m_form; }
    QString value(const QString &key) const;

    PhoneField *phoneField() const { return m_phone; }
    InputField *codeField() const { return m_code; }
    InputField *passwordField() const { return m_password; }
    InputField *confirmField() const { return m_confirm; }
    SmsCountdown *countdown() const { return m_countdown; }
    QuilButtonWidget *confirmButton() const { return m_confirmButton; }

    QCoro::Task<bool> onSendSms();
    QCoro::Task<> onSubmit();

private:
    void set(const QString &key, const QString &value);
    QWidget *content();

    Form m_form;
    PhoneField *m_phone = nullptr;
    InputField *m_code = nullptr;
    InputField *m_password = nullptr;
    InputField *m_confirm = nullptr;
    SmsCountdown *m_countdown = nullptr;
    QuilButtonWidget *m_confirmButton = nullptr;
};
