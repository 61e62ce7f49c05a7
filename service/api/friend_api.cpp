// Friends: the profile answer of one user as the signed-in user sees them, and the user's pin and
// reminder switches of a one-to-one chat.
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

// The signed-in user's own switch of a one-to-one chat: pinned, or reminded of new messages.
ServiceReply chatSwitch(ServiceContext &ctx, bool ServiceFriendLink::*field, bool on)
{
    bool ok = false;
    const qint64 id = ctx.arg(QStringLiteral("user_id")).toLongLong(&ok);
    if (!ok || !ctx.store.user(id) || id == ctx.user->id)
        return ServiceReply::error(404, QStringLiteral("User does not exist"));
    ctx.store.friendLink(ctx.user->id, id).*field = on;
    return ServiceReply::ok();
}

} // namespace

void registerFriend(ServiceRouter &router)
{
    using A = ServiceRouter::Access;
    router.add("GET", QStringLiteral("friend/info/{user_id}"), A::User, info);
    const struct {
        const char *route;
        bool ServiceFriendLink::*field;
        bool on;
    } switches[] = {
        { "friend/top/{user_id}", &ServiceFriendLink::isTop, true },
        { "friend/cancel_top/{user_id}", &ServiceFriendLink::isTop, false },
        { "friend/remind/{user_id}", &ServiceFriendLink::remind, true },
        { "friend/cancel_remind/{user_id}", &ServiceFriendLink::remind, false },
    };
    for (const auto &sw : switches) {
        const auto field = sw.field;
        const bool on = sw.on;
        router.add("PUT", QString::fromLatin1(sw.route), A::User,
            [field, on](ServiceContext &ctx) { return chatSwitch(ctx, field, on); });
    }
}

} // namespace ServiceApi
