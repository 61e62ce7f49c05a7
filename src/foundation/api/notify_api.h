// System notification endpoints.
#pragma once

#include "foundation/request.h"

namespace NotifyApi {
// Answer meta "last_page".
QCoro::Task<ResponseMap> getNotifyList(int page, int pagesize, QString type); // silent
} // namespace NotifyApi
