// Mini-app endpoints.
#pragma once

#include "foundation/request.h"

namespace MpApi {
QCoro::Task<ResponseMap> getMyAppCommonly(); // silent
// lastDataId "0" for the first page.
QCoro::Task<ResponseMap> getMyAppFavorite(QString lastDataId, int pagesize); // silent
} // namespace MpApi
