// The password recovery page: the bound phone, the SMS code sent to it and the new password
// twice; "Confirm" posts the form as typed and leads back to the sign-in page.
#pragma once

#include "account/register/sms_code_form.h"

class QuilButtonWidget;

class FindPasswordPage : public SmsCodeForm {
    Q_OBJECT
public:
    explicit FindPasswordPage(QWidget *parent = nullptr);
    ~FindPasswordPage() override;

    // The form: country_num, phone, code, password, confirm_password.
    InputField *passwordField() const { return m_password; }
    InputField *confirmField() const { return m_confirm; }
    QuilButtonWidget *confirmButton() const { return m_confirmButton; }

    QCoro::Task<> onSubmit();

private:
    QWidget *content();

    InputField *m_password = nullptr;
    InputField *m_confirm = nullptr;
    QuilButtonWidget *m_confirmButton = nullptr;
};
