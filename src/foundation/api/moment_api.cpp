#include "foundation/api/moment_api.h"

namespace MomentApi {

QCoro::Task<ResponseMap> getMomentList(Form query)
{
    return Request::get(QStringLiteral("moment/list"), std::move(query));
}

} // namespace MomentApi
