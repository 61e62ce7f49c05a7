// Sign-in: the only endpoint of this group so far is `login`.
#include "service/api/service_api.h"
#include "service/local_service.h"
#include "service/socket_server.h"

#include <QStringList>
#include <QUrl>

namespace ServiceApi {
namespace {

ServiceReply login(ServiceContext &ctx)
{
    const ServiceRequest &r = ctx.request;
    const QString username = r.field(QStringLiteral("username")).trimmed();
    // The client encrypts the password (and the device fields) with the service key.
    const auto password = ctx.service.decryptWithServiceKey(r.field(QStringLiteral("password")));
    if (username.isEmpty() || !password)
        return ServiceReply::error(400, QStringLiteral("Operation error occurred"));
    ServiceUser *user = ctx.store.userByLogin(username);
    if (!user || !ServiceStore::checkPassword(*user, *password))
        return ServiceReply::error(400, QStringLiteral("Incorrect account or password"));
    const QString deviceId = ctx.service.decryptWithServiceKey(r.field(QStringLiteral("device_id")))
                                 .value_or(QString());
    const QString pushToken
        = ctx.service.decryptWithServiceKey(r.field(QStringLiteral("push_token")))
              .value_or(QString());
    const ServiceCrypto::KeyPair &keys = ctx.store.keysOf(*user);
    // A device (one installation of the client) that signs in again takes the place of its
    // earlier session: one row per device, not one per client start.
    if (!deviceId.isEmpty()) {
        QStringList replaced;
        for (const ServiceSession *s : ctx.store.sessionsOf(user->id)) {
            if (s->deviceId == deviceId)
                replaced << s->token;
        }
        for (const QString &token : std::as_const(replaced)) {
            ctx.store.closeSession(token);
            ctx.service.socket().closeSession(token);
        }
    }
    ServiceSession &session = ctx.store.openSession(user->id, deviceId, pushToken);
    // The common headers name the device: its system and its URI-encoded name.
    session.deviceSystem = QString::fromUtf8(r.header("system"));
    session.deviceName = QUrl::fromPercentEncoding(r.header("DeviceName"));
    ServiceJson data = ServiceJson::object();
    data["token"] = session.token.toStdString();
    data["public_key"] = keys.publicPem.toStdString();
    data["private_key"] = keys.privatePem.toStdString();
    data["user"] = ctx.store.userInfo(*user);
    return ServiceReply::ok(data, QStringLiteral("Login succeeded"));
}

} // namespace

void registerIndex(ServiceRouter &router)
{
    router.add("POST", QStringLiteral("login"), ServiceRouter::Access::Public, login);
}

} // namespace ServiceApi
