// Endpoints used before a session exists: registration, SMS codes and password recovery.
#pragma once

#include "foundation/request.h"

namespace IndexApi {

// The registration form as given (nothing is encoded): avatar, name, country_num, phone,
// sms_code, password, confirm_password, invite_code.
QCoro::Task<ResponseMap> postRegister(Form form);
// The recovery form as given: country_num, phone, code, password, confirm_password.
QCoro::Task<ResponseMap> postFindPassword(Form form);

} // namespace IndexApi
