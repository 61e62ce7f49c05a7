// The base of the account forms that ask for an SMS code (registration, password recovery, phone
// binding): the ordered form as typed, the phone, code and countdown widgets, and the code
// request of the form's purpose for the phone typed.
#pragma once

#include "foundation/request.h"

#include <QWidget>

#include <qcorotask.h>

class InputField;
class PhoneField;
class QVBoxLayout;
class SmsCountdown;

class SmsCodeForm : public QWidget {
    Q_OBJECT
public:
    const Form &form() const { return m_form; }
    QString value(const QString &key) const;

    PhoneField *phoneField() const { return m_phone; }
    InputField *codeField() const { return m_code; }
    SmsCountdown *countdown() const { return m_countdown; }

    QCoro::Task<bool> onSendSms();

protected:
    // `smsPurpose` is the code request's type ("register", "find_password", "bind"); `form`
    // holds every field in the order it is sent.
    SmsCodeForm(QString smsPurpose, Form form, QWidget *parent);

    void set(const QString &key, const QString &value);
    // The phone and code rows (PhoneCodeRows) at the end of `column`, stored in the form; the code
    // goes to `codeKey`.
    void addPhoneCodeRows(QVBoxLayout *column, const QString &phoneHint, const QString &codeKey,
        const QString &codeName);

    Form m_form;
    PhoneField *m_phone = nullptr;
    InputField *m_code = nullptr;
    SmsCountdown *m_countdown = nullptr;

private:
    QString m_smsPurpose;
};
