// The phone binding popup: the account password, the new number with its country and the SMS
// code sent to it. A success stores the number in the user info and closes the popup.
#pragma once

#include "foundation/request.h"

#include <QWidget>

#include <qcorotask.h>

class InputField;
class PhoneField;
class QLabel;
class QuilButtonWidget;
class SmsCountdown;

class BondPhonePage : public QWidget {
    Q_OBJECT
public:
    // `currentPhone`: the bound number as "+86 …", or "" when none is bound.
    explicit BondPhonePage(const QString &currentPhone, QWidget *parent = nullptr);
    ~BondPhonePage() override;

    // password, country_num, phone, code.
    const Form &form() const { return m_form; }
    QString value(const QString &key) const;

    QLabel *originalPhoneLabel() const { return m_original; }
    InputField *passwordField() const { return m_password; }
    PhoneField *phoneField() const { return m_phone; }
    InputField *codeField() const { return m_code; }
    SmsCountdown *countdown() const { return m_countdown; }
    QuilButtonWidget *confirmButton() const { return m_confirm; }

    QCoro::Task<bool> onSendSms();
    QCoro::Task<> onSubmit();

private:
    void set(const QString &key, const QString &value);

    Form m_form;
    QLabel *m_original = nullptr;
    InputField *m_password = nullptr;
    PhoneField *m_phone = nullptr;
    InputField *m_code = nullptr;
    SmsCountdown *m_countdown = nullptr;
    QuilButtonWidget *m_confirm = nullptr;
};
