// The phone binding popup: the account password, the new number with its country and the SMS
// code sent to it. A success stores the number in the user info and closes the popup.
#pragma once

#include "account/register/sms_code_form.h"

class QLabel;
class QuilButtonWidget;

class BondPhonePage : public SmsCodeForm {
    Q_OBJECT
public:
    // `currentPhone`: the bound number as "+86 …", or "" when none is bound.
    explicit BondPhonePage(const QString &currentPhone, QWidget *parent = nullptr);
    ~BondPhonePage() override;

    // The form: password, country_num, phone, code.
    QLabel *originalPhoneLabel() const { return m_original; }
    InputField *passwordField() const { return m_password; }
    QuilButtonWidget *confirmButton() const { return m_confirm; }

    QCoro::Task<> onSubmit();

private:
    QLabel *m_original = nullptr;
    InputField *m_password = nullptr;
    QuilButtonWidget *m_confirm = nullptr;
};
