/*
 * Two silent GETs; favorites are paged by the last id received, not by page number, so pages must
 * be loaded in order.
 */
#include "foundation/api/mp_api.h"

namespace MpApi {
QCoro::Task<ResponseMap> getMyAppCommonly()
{
    return Request::get(QStringLiteral("mp/commonly"), {}, {}, false, false);
}

QCoro::Task<ResponseMap> getMyAppFavorite(QString lastDataId, int pagesize)
{
    return Request::get(QStringLiteral("mp/my_favorite"),
        { { "last_data_id", lastDataId }, { "pagesize", pagesize } }, {}, false, false);
}
} // namespace MpApi
