// Friends: the friend list, profiles, search, adding and deleting, the blacklist, the chat
// switches and the remark, kept per user so that the next sync of either side shows a change.
#include "service/api/service_api.h"
#include "service/local_service.h"

namespace ServiceApi {
namespace {

// ServiceJson is filled with std::string here; toStdString() encodes as UTF-8, so Chinese names
// survive.
std::string s(const QString &v)
{
    return v.toStdString();
}

// For reading only. When the two users have no link yet, it returns one shared default link, so
// listing users needs no null checks. Code that changes a link takes it from the store's
// friendLink() instead.
const ServiceFriendLink &linkOf(ServiceContext &ctx, qint64 other)
{
    static const ServiceFriendLink none;
    const ServiceFriendLink *link = ctx.store.findFriendLink(ctx.user->id, other);
    return link ? *link : none;
}

// The user a route's {user_id} (or a form's user_id) names; none for an unknown or own id.
ServiceUser *otherUser(ServiceContext &ctx, const QString &idText)
{
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    ServiceUser *other = ok ? ctx.store.user(id) : nullptr;
    // The own id counts as unknown, so no handler that goes through here can befriend, blacklist
    // or remark the signed-in user.
    return other && other->id != ctx.user->id ? other : nullptr;
}

ServiceReply noSuchUser()
{
    return ServiceReply::error(404, QStringLiteral("User does not exist"));
}

// The remark name when one is set, else the user's own nickname.
QString shownName(const ServiceUser &u, const ServiceFriendLink &l)
{
    return l.remarkName.isEmpty() ? u.name : l.remarkName;
}

// The profile of one user as the signed-in user sees them.
ServiceJson profile(ServiceContext &ctx, const ServiceUser &other)
{
    const ServiceFriendLink &l = linkOf(ctx, other.id);
    ServiceJson data = ServiceJson::object();
    data["id"] = other.id;
    data["user_id"] = other.id;
    data["name"] = s(shownName(other, l));
    // Filled only when a remark name hides the nickname. With nickname "Bob" and remark "Bobby",
    // name is "Bobby" and user_nick is "Bob"; without a remark, name is "Bob" and user_nick is
    // empty.
    data["user_nick"] = l.remarkName.isEmpty() ? "" : s(other.name);
    data["username"] = s(other.username);
    data["avatar"] = s(other.avatar);
    data["phone"] = s(other.phone);
    data["remark_phone"] = s(l.remarkPhone);
    data["tag"] = s(l.tag);
    data["remark"] = s(l.remark);
    data["homepage"] = s(other.homepage);
    data["bio"] = s(other.bio);
    // These switches come from the signed-in user's side of the link; what the other user has set
    // is not shown.
    data["is_friend"] = l.isFriend;
    data["is_black"] = l.isBlack;
    data["is_top"] = l.isTop;
    data["remind"] = l.remind;
    return data;
}

// Looks the id up directly and not through otherUser(), so users may also ask for their own
// profile.
ServiceReply info(ServiceContext &ctx)
{
    bool ok = false;
    const qint64 id = ctx.arg(QStringLiteral("user_id")).toLongLong(&ok);
    const ServiceUser *other = ok ? ctx.store.user(id) : nullptr;
    if (!other)
        return noSuchUser();
    return ServiceReply::ok(profile(ctx, *other));
}

// Friends in the order of their accounts; a blacklisted friend is left out until taken back.
ServiceReply list(ServiceContext &ctx)
{
    ServiceJson items = ServiceJson::array();
    for (const auto &u : ctx.store.users()) {
        if (u->id == ctx.user->id)
            continue;
        const ServiceFriendLink &l = linkOf(ctx, u->id);
        // The blacklist routes change only isBlack and leave isFriend as it was, which is why a
        // friend returns to this list once taken off the blacklist.
        if (!l.isFriend || l.isBlack)
            continue;
        ServiceJson item = ServiceJson::object();
        item["user_id"] = u->id;
        item["name"] = s(shownName(*u, l));
        item["username"] = s(u->username);
        item["user_nick"] = l.remarkName.isEmpty() ? "" : s(u->name);
        item["avatar"] = s(u->avatar);
        item["phone"] = s(u->phone);
        items.push_back(std::move(item));
    }
    return ServiceReply::ok(items);
}

ServiceReply search(ServiceContext &ctx)
{
    const QString keyword = ctx.request.param(QStringLiteral("keyword")).trimmed();
    // A keyword of nothing but spaces is empty after trimming and is answered as not found without
    // asking the store. The result is a single user, not a list, and may be the signed-in user.
    const ServiceUser *found = keyword.isEmpty() ? nullptr : ctx.store.userByLogin(keyword);
    if (!found)
        return noSuchUser();
    return ServiceReply::ok(profile(ctx, *found));
}

ServiceReply add(ServiceContext &ctx)
{
    const ServiceUser *other = otherUser(ctx, ctx.request.param(QStringLiteral("user_id")));
    if (!other)
        return noSuchUser();
    // The friendship is made at once; there is no request for the other side to accept.
    ctx.store.makeFriends(ctx.user->id, other->id);
    return ServiceReply::ok();
}

ServiceReply remove(ServiceContext &ctx)
{
    // Only the existence of the user is checked here, not whether the two are friends, so
    // unfriend() may be called for a pair that is not.
    const ServiceUser *other = otherUser(ctx, ctx.arg(QStringLiteral("user_id")));
    if (!other)
        return noSuchUser();
    ctx.store.unfriend(ctx.user->id, other->id);
    return ServiceReply::ok();
}

ServiceReply blackList(ServiceContext &ctx)
{
    ServiceJson items = ServiceJson::array();
    for (const auto &u : ctx.store.users()) {
        const ServiceFriendLink &l = linkOf(ctx, u->id);
        // Friendship is not asked for: a blacklisted user who is no friend appears here as well,
        // although list() would leave both kinds out.
        if (u->id == ctx.user->id || !l.isBlack)
            continue;
        ServiceJson item = ServiceJson::object();
        item["user_id"] = u->id;
        item["name"] = s(shownName(*u, l));
        item["avatar"] = s(u->avatar);
        items.push_back(std::move(item));
    }
    return ServiceReply::ok(items);
}

// A handler that sets one switch of the signed-in user's link to the user of the path.
ServiceHandler setter(bool ServiceFriendLink::*member, bool value)
{
    // The handler is called long after setter() has returned, so it holds copies of the member
    // pointer and the value. The user is looked up anew for each request.
    return [member, value](ServiceContext &ctx) {
        const ServiceUser *other = otherUser(ctx, ctx.arg(QStringLiteral("user_id")));
        if (!other)
            return noSuchUser();
        // Writes a fixed value and does not toggle, so sending the same request twice leaves the
        // same state.
        ctx.store.friendLink(ctx.user->id, other->id).*member = value;
        return ServiceReply::ok();
    };
}

ServiceReply remark(ServiceContext &ctx)
{
    const ServiceUser *other = otherUser(ctx, ctx.request.param(QStringLiteral("user_id")));
    if (!other)
        return noSuchUser();
    ServiceFriendLink &l = ctx.store.friendLink(ctx.user->id, other->id);
    // Trimmed because shownName() tests for an empty remark: a name of only spaces must clear the
    // remark, not show a blank name.
    l.remarkName = ctx.request.param(QStringLiteral("name")).trimmed();
    // All four fields are overwritten with what the request gives and nothing is merged with the
    // old values, so a client has to send the ones it wants to keep as well.
    l.tag = ctx.request.param(QStringLiteral("tag"));
    l.remarkPhone = ctx.request.param(QStringLiteral("phone"));
    l.remark = ctx.request.param(QStringLiteral("remark"));
    return ServiceReply::ok();
}

} // namespace

void registerFriend(ServiceRouter &router)
{
    const auto user = ServiceRouter::Access::User;
    router.add("GET", QStringLiteral("friend/info/{user_id}"), user, info);
    router.add("GET", QStringLiteral("friend/list"), user, list);
    router.add("POST", QStringLiteral("friend/search"), user, search);
    router.add("POST", QStringLiteral("friend/add"), user, add);
    router.add("DELETE", QStringLiteral("friend/delete/{user_id}"), user, remove);
    router.add("GET", QStringLiteral("friend/black_list"), user, blackList);
    // Each switch has two routes, one setting it and one clearing it, that differ only in the
    // value bound by setter(). The name in braces must stay the one the handler reads with
    // ctx.arg().
    router.add("PUT", QStringLiteral("friend/black/{user_id}"), user,
        setter(&ServiceFriendLink::isBlack, true));
    router.add("PUT", QStringLiteral("friend/black_out/{user_id}"), user,
        setter(&ServiceFriendLink::isBlack, false));
    router.add("PUT", QStringLiteral("friend/top/{user_id}"), user,
        setter(&ServiceFriendLink::isTop, true));
    router.add("PUT", QStringLiteral("friend/cancel_top/{user_id}"), user,
        setter(&ServiceFriendLink::isTop, false));
    router.add("PUT", QStringLiteral("friend/remind/{user_id}"), user,
        setter(&ServiceFriendLink::remind, true));
    router.add("PUT", QStringLiteral("friend/cancel_remind/{user_id}"), user,
        setter(&ServiceFriendLink::remind, false));
    router.add("POST", QStringLiteral("friend/remark"), user, remark);
}

} // namespace ServiceApi
