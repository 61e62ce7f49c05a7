// Work-screen tool endpoints.
#pragma once

#include "foundation/request.h"

namespace AppToolApi {
// Answer data: the list of work-screen tools.
QCoro::Task<ResponseMap> appToolsWorkScreen(); // silent
} // namespace AppToolApi
