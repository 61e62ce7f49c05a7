/*
 * Keeps the values of a form with an SMS code in one place. The phone and code rows write into it
 * through set(), and sending a code reads the number back from it.
 */
#include "account/register/sms_code_form.h"

#include "account/register/account_request.h"
#include "account/register/phone_code_rows.h"

SmsCodeForm::SmsCodeForm(QString smsPurpose, Form form, QWidget *parent)
    : QWidget(parent)
    , m_form(std::move(form))
    , m_smsPurpose(std::move(smsPurpose))
{
}

QString SmsCodeForm::value(const QString &key) const
{
    return AccountRequest::value(m_form, key);
}

void SmsCodeForm::set(const QString &key, const QString &value)
{
    AccountRequest::set(m_form, key, value);
}

void SmsCodeForm::addPhoneCodeRows(
    QVBoxLayout *column, const QString &phoneHint, const QString &codeKey, const QString &codeName)
{
    // The lambdas hold `this`, so the rows must not outlive the form.
    const PhoneCodeRows rows = PhoneCodeRows::add(
        column, phoneHint, [this](const QString &key, const QString &value) { set(key, value); },
        codeKey, codeName, [this] { return onSendSms(); });
    m_phone = rows.phone;
    m_code = rows.code;
    m_countdown = rows.countdown;
}

QCoro::Task<bool> SmsCodeForm::onSendSms()
{
    // Both values are read when sending starts, so the latest edit counts.
    co_return co_await AccountRequest::sendSms(
        m_smsPurpose, value(QStringLiteral("country_num")), value(QStringLiteral("phone")));
}
