#include "foundation/api/index_api.h"

namespace IndexApi {

QCoro::Task<ResponseMap> postRegister(Form form)
{
    return Request::post(QStringLiteral("register"), std::move(form));
}

QCoro::Task<ResponseMap> postFindPassword(Form form)
{
    return Request::post(QStringLiteral("find_password"), std::move(form));
}

} // namespace IndexApi
