// The signed-in devices of an account (one per session) and the removal of the account.
#include "service/api/service_api.h"
#include "service/local_service.h"
#include "service/socket_server.h"

namespace ServiceApi {
namespace {

ServiceReply devices(ServiceContext &ctx)
{
    ServiceJson list = ServiceJson::array();
    for (const ServiceSession *s : ctx.store.sessionsOf(ctx.user->id)) {
        ServiceJson d = ServiceJson::object();
        d["id"] = s->id;
        d["device_name"] = s->deviceName.toStdString();
        d["device_system"] = s->deviceSystem.toStdString();
        // A session outlives its socket connection, so a device stays in the list while offline
        // and only this flag changes.
        d["is_online"] = ctx.service.socket().hasSessionConnection(s->token);
        // The token of the request picks out the session that is asking.
        d["is_current"] = s->token == ctx.token;
        d["last_time"] = s->lastTime.toStdString();
        list.push_back(std::move(d));
    }
    return ServiceReply::ok(list);
}

ServiceReply removeDevice(ServiceContext &ctx)
{
    bool ok = false;
    const qint64 id = ctx.arg(QStringLiteral("id")).toLongLong(&ok);
    // The search takes the account's id as well, and text that is not a number gets the same reply
    // as an id that finds nothing.
    ServiceSession *session = ok ? ctx.store.sessionById(ctx.user->id, id) : nullptr;
    if (!session)
        return ServiceReply::error(400, QStringLiteral("Device does not exist"));
    // Copied before the close, because the session must not be read once the store has closed it,
    // and the socket server needs the token too.
    const QString token = session->token;
    ctx.store.closeSession(token);
    ctx.service.socket().closeSession(token);
    return ServiceReply::ok();
}

// The account's record stays in the store. It is marked as removed, its password is replaced by an
// empty one, and its sessions are then closed one by one in the store and on the socket.
ServiceReply removeUser(ServiceContext &ctx)
{
    const auto password
        = ctx.service.decryptWithServiceKey(ctx.request.field(QStringLiteral("password")));
    // A password that cannot be decrypted gets the same reply as a wrong one. The empty case must
    // be tested first, since the second test dereferences the value.
    if (!password || !ServiceStore::checkPassword(*ctx.user, *password))
        return ServiceReply::error(400, QStringLiteral("Incorrect password"));
    const qint64 userId = ctx.user->id;
    ctx.user->removed = true;
    ServiceStore::setPassword(*ctx.user, QString());
    // Tokens first: closing a session moves the others in the store.
    QStringList tokens;
    for (const ServiceSession *s : ctx.store.sessionsOf(userId))
        tokens << s->token;
    for (const QString &token : tokens) {
        ctx.store.closeSession(token);
        ctx.service.socket().closeSession(token);
    }
    return ServiceReply::ok();
}

} // namespace

void registerDevice(ServiceRouter &router)
{
    using A = ServiceRouter::Access;
    router.add("GET", QStringLiteral("user/devices"), A::User, devices);
    router.add("DELETE", QStringLiteral("user/devices/{id}"), A::User, removeDevice);
    router.add("POST", QStringLiteral("user/remove"), A::User, removeUser);
}

} // namespace ServiceApi
