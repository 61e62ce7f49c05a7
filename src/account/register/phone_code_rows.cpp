/*
 * Builds the phone and SMS code rows into a caller's column and passes each edit on to the
 * caller's `store` under its form key. The form therefore holds the values, while the returned
 * struct gives access to the widgets themselves.
 */
#include "account/register/phone_code_rows.h"

#include "account/pages/form_widgets.h"
#include "account/register/phone_field.h"
#include "account/register/sms_countdown.h"
#include "foundation/lg.h"
#include "shell/components/input_field.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

PhoneCodeRows PhoneCodeRows::add(QVBoxLayout *column, const QString &phoneHint,
    std::function<void(const QString &key, const QString &value)> store, const QString &codeKey,
    const QString &codeName, std::function<QCoro::Task<bool>()> sendSms)
{
    PhoneCodeRows rows;
    rows.phone = new PhoneField({ phoneHint, QStringLiteral("assets/images/input_phone.png") });
    rows.phone->setFixedHeight(46);
    // Connected after the field is built, and its constructor emits nothing: the dial code shown
    // at first never reaches `store`, so the form has to set "country_num" itself.
    storeNumber(rows.phone, store);
    column->addWidget(rows.phone);
    column->addWidget(FormWidgets::divider());

    auto *codeRow = new QWidget;
    auto *codeLayout = new QHBoxLayout(codeRow);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(8);
    rows.code = FormWidgets::iconField(lg(QStringLiteral("Enter sms code")),
        QStringLiteral("assets/images/input_safe.png"), false, InputField::TextInputAction::next,
        [store, codeKey](const QString &t) { store(codeKey, t); });
    rows.code->setObjectName(codeName);
    codeLayout->addWidget(rows.code, 1);
    rows.countdown = new SmsCountdown(std::move(sendSms));
    codeLayout->addWidget(rows.countdown);
    column->addWidget(codeRow);
    column->addWidget(FormWidgets::divider());
    return rows;
}

void PhoneCodeRows::storeNumber(
    PhoneField *phone, std::function<void(const QString &key, const QString &value)> store)
{
    // The field is the context object, so the connection ends with it. Each lambda keeps its own
    // copy of `store`; whatever that captures must live as long as the field.
    QObject::connect(phone, &PhoneField::phoneChanged, phone,
        [store](const QString &t) { store(QStringLiteral("phone"), t); });
    QObject::connect(phone, &PhoneField::countryNumChanged, phone,
        [store](const QString &c) { store(QStringLiteral("country_num"), c); });
}
