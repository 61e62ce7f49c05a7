/*
 * Returns Request's task directly, so the caller awaits the request itself.
 */
#include "foundation/api/app_api.h"

namespace AppApi {
QCoro::Task<ResponseMap> checkAppUpdate()
{
    return Request::get(QStringLiteral("app/check_update"));
}
} // namespace AppApi
