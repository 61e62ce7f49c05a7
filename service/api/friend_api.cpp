// Friends: the profile answer of one user as the signed-in user sees them.
#include "service/api/service_api.h"
#include "service/local_service.h"

namespace ServiceApi {
namespace {

std::string s(const QString &v)
{
    return v.toStdString();
}

ServiceReply info(ServiceContext &ctx)
{
    bool ok = false;
    const qint64 id = ctx.arg(QStringLiteral("user_id")).toLongLong(&ok);
    const ServiceUser *other = ok ? ctx.store.user(id) : nullptr;
    if (!other)
        return ServiceReply::error(404, QStringLiteral("User does not exist"));
    const ServiceFriendLink *link = ctx.store.findFriendLink(ctx.user->id, id);
    const ServiceFriendLink none;
    const ServiceFriendLink &l = link ? *link : none;
    ServiceJson data = ServiceJson::object();
    data["id"] = other->id;
    data["user_id"] = other->id;
    data["name"] = s(other->name);
    data["username"] = s(other->username);
    data["avatar"] = s(other->avatar);
    data["bio"] = s(other->bio);
    data["is_friend"] = l.isFriend;
    data["is_black"] = l.isBlack;
    data["is_top"] = l.isTop;
    data["remind"] = l.remind;
    return ServiceReply::ok(data);
}

} // namespace

void registerFriend(ServiceRouter &router)
{
    router.add("GET", QStringLiteral("friend/info/{user_id}"), ServiceRouter::Access::User, info);
}

} // namespace ServiceApi
