// Endpoints used before a session exists: registration, SMS codes and password recovery.
#pragma once

#include "foundation/request.h"

namespace IndexApi {

// Sign-in with the plain user name and password: the password, the device id
// (Global::systemInfo "device_uuid", "" when absent) and the empty push token travel
// RSA-encoded. Answer data: token, public_key, private_key, user. `cancel` aborts it.
QCoro::Task<ResponseMap> postLogin(
    QString username, QString password, QPointer<RequestCancel> cancel = {});

// The registration form as given (nothing is encoded): avatar, name, country_num, phone,
// sms_code, password, confirm_password, invite_code.
QCoro::Task<ResponseMap> postRegister(Form form);
// The recovery form as given: country_num, phone, code, password, confirm_password.
QCoro::Task<ResponseMap> postFindPassword(Form form);
// The SMS form: country_num, phone and type ("register", "bind" or "find_password"), the type
// travelling RSA-encoded.
QCoro::Task<ResponseMap> postSendSms(Form form);
// Answer data "file".
QCoro::Task<ResponseMap> uploadRegisterAvatar(QString filePath);

} // namespace IndexApi
