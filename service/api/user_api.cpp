// The signed-in account: user info, logout, account settings.
#include "service/api/service_api.h"
#include "service/local_service.h"

namespace ServiceApi {
namespace {

ServiceReply info(ServiceContext &ctx)
{
    return ServiceReply::ok(ctx.store.userInfo(*ctx.user));
}

ServiceReply logout(ServiceContext &ctx)
{
    // Passes only the token this request came with, not the user, so the call is about this one
    // sign-in.
    ctx.store.closeSession(ctx.token);
    return ServiceReply::ok();
}

ServiceReply settings(ServiceContext &ctx)
{
    const QString name = ctx.request.field(QStringLiteral("name"));
    const QString value = ctx.request.field(QStringLiteral("value"));
    // Unknown names are refused before the insert, so a client cannot add keys of its own to the
    // user's settings.
    if (!ctx.store.isSetting(name))
        return ServiceReply::error(400, QStringLiteral("Operation error occurred"));
    // Settings are stored as "0" or "1" only: "0" stays, and anything else, such as "true" or an
    // empty value, becomes "1".
    ctx.user->settings.insert(
        name, value == QLatin1String("0") ? QStringLiteral("0") : QStringLiteral("1"));
    return ServiceReply::ok();
}

} // namespace

void registerUser(ServiceRouter &router)
{
    using A = ServiceRouter::Access;
    router.add("GET", QStringLiteral("user/info"), A::User, info);
    router.add("GET", QStringLiteral("user/logout"), A::User, logout);
    router.add("POST", QStringLiteral("user/settings"), A::User, settings);
}

} // namespace ServiceApi
