// The client update check.
#include "service/api/service_api.h"
#include "service/local_service.h"

namespace ServiceApi {
namespace {

// The demo offers no newer client; tests script an update and a forced one.
ServiceReply checkUpdate(ServiceContext &)
{
    return ServiceReply::ok(nullptr);
}

} // namespace

void registerMe(ServiceRouter &router)
{
    using A = ServiceRouter::Access;
    router.add("GET", QStringLiteral("app/check_update"), A::User, checkUpdate);
}

} // namespace ServiceApi
