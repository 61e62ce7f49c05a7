// Application endpoints: the update check.
#pragma once

#include "foundation/request.h"

namespace AppApi {
// Answer data: version, build, text, file, update_status (2 forces the update).
QCoro::Task<ResponseMap> checkAppUpdate();
} // namespace AppApi
