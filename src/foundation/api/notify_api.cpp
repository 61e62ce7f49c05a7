/*
 * One silent GET that sends the page, its size and the type as query fields.
 */
#include "foundation/api/notify_api.h"

namespace NotifyApi {
QCoro::Task<ResponseMap> getNotifyList(int page, int pagesize, QString type)
{
    return Request::get(QStringLiteral("notify/list"),
        { { "page", page }, { "pagesize", pagesize }, { "type", type } }, {}, false, false);
}
} // namespace NotifyApi
