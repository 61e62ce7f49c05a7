/*
 * One GET without fields, whose last two flags keep it silent.
 */
#include "foundation/api/app_tool_api.h"

namespace AppToolApi {
QCoro::Task<ResponseMap> appToolsWorkScreen()
{
    return Request::get(QStringLiteral("app_tool/work_screen"), {}, {}, false, false);
}
} // namespace AppToolApi
