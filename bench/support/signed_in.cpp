/*
 * Makes two users and a session on the service thread, hands the service's addresses and keys to
 * the client through environment variables, then keeps that session on the calling thread and
 * opens the database. The service has to be started before, since its reference and paths are used
 * at once. The steps run in order, each relying on what the one before has set.
 */
#include "support/signed_in.h"

#include "support/event_wait.h"

#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/my_http_overrides.h"
#include "foundation/quil_encrypt.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"

namespace Bench {

SignedIn signIn(
    ServiceThread &service, const QString &dir, const std::function<void()> &beforeSession)
{
    SignedIn account;
    // run() waits for the lambda, so it can fill `account` by reference, and the environment is
    // complete before any client code below reads it.
    service.run([&] {
        LocalService &s = service.service();
        ServiceUser &alice
            = s.addUser(QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("Alice"));
        account.userId = alice.id;
        account.peerId
            = s.addUser(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("Bob")).id;
        account.token = s.store().openSession(alice.id, QStringLiteral("bench"), QString()).token;
        account.publicPem = s.store().keysOf(alice).publicPem;
        account.privatePem = s.store().keysOf(alice).privatePem;
        qputenv("CORVALIN_EXTRA_CA", s.caPemPath().toUtf8());
        qputenv("CORVALIN_SERVICE_PUBLIC_KEY", s.servicePublicKeyPath().toUtf8());
        qputenv("CORVALIN_REST_BASE_URL", s.baseUrl().toString().toUtf8());
        qputenv("CORVALIN_WS_URL", s.wsUrl().toString().toUtf8());
    });
    LocalStorage::useSettingsFile(dir + QStringLiteral("/prefs.ini"));
    ImDb::useDirectory(dir);
    MyHttpOverrides::install();
    Global::systemInfo().insert(QStringLiteral("app_version"), QStringLiteral("1.0.0"));
    Global::systemInfo().insert(QStringLiteral("app_build"), QStringLiteral("1"));
    Global::systemInfo().insert(QStringLiteral("system"), QStringLiteral("linux"));
    Global::systemInfo().insert(QStringLiteral("device_name"), QStringLiteral("bench"));
    if (beforeSession)
        beforeSession();
    QuilEncrypt::clearUserPem();
    // The session is awaited before the database is opened: ImDb::open() is given no user, and the
    // header promises the database of this one.
    await(UserAction::update({ { QStringLiteral("token"), account.token },
        { QStringLiteral("public_key"), QString::fromLatin1(account.publicPem) },
        { QStringLiteral("private_key"), QString::fromLatin1(account.privatePem) },
        { QStringLiteral("user"),
            QVariantMap { { QStringLiteral("id"), account.userId },
                { QStringLiteral("username"), QStringLiteral("alice") },
                { QStringLiteral("name"), QStringLiteral("Alice") } } } }));
    await(ImDb::open());
    return account;
}

} // namespace Bench
