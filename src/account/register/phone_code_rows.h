// The phone row and the code row below it, each over a divider, as registration and password
// recovery show them.
#pragma once

#include <QString>

#include <qcorotask.h>

#include <functional>

class InputField;
class PhoneField;
class QVBoxLayout;
class SmsCountdown;

struct PhoneCodeRows {
    PhoneField *phone = nullptr;
    InputField *code = nullptr;
    SmsCountdown *countdown = nullptr;

    // `store` takes the number ("phone"), its country code ("country_num") and the code typed
    // (`codeKey`); the code field (named `codeName`) stands beside the countdown that asks for a
    // code with `sendSms`.
    static PhoneCodeRows add(QVBoxLayout *column, const QString &phoneHint,
        std::function<void(const QString &key, const QString &value)> store, const QString &codeKey,
        const QString &codeName, std::function<QCoro::Task<bool>()> sendSms);
    // `store` takes the number and the country code of `phone` as they change.
    static void storeNumber(
        PhoneField *phone, std::function<void(const QString &key, const QString &value)> store);
};
