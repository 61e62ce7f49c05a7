// Moments endpoints.
#pragma once

#include "foundation/request.h"

namespace MomentApi {
// One page of a feed: the query's fields as parameters (user_id, page, pagesize); `data` is the
// list of moments, each with `images`, in the server's order.
QCoro::Task<ResponseMap> getMomentList(Form query);
} // namespace MomentApi
