// Accounts: registration, SMS codes, password recovery, phone binding and password change.
// SMS codes are kept in the store (a test reads them there) and never written to the console;
// the service's stand-in for the phone is the file "sms_outbox" in its data dir, readable by
// its owner only, so that a person trying the client can read the code sent.
#include "service/api/service_api.h"
#include "service/local_service.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <functional>

namespace ServiceApi {
namespace {

// Converts to the UTF-8 std::string that the JSON values are assigned from.
std::string s(const QString &v)
{
    return v.toStdString();
}

// Every refusal in these handlers is a 400 that differs only in its message.
ServiceReply refuse(const QString &message)
{
    return ServiceReply::error(400, message);
}

// Writes the code where the person at the "phone" can read it.
void deliver(ServiceContext &ctx, const QString &type, const QString &country, const QString &phone)
{
    // The code is issued in the store first, so it exists there even when the outbox cannot be
    // written.
    const QString code = ctx.store.issueSmsCode(type, country, phone);
    // Without a data directory the store is the only place to read the code; the caller still
    // answers that it was sent.
    if (ctx.service.dataDir().isEmpty())
        return;
    QFile outbox(ctx.service.dataDir() + QStringLiteral("/sms_outbox"));
    if (!outbox.open(QIODevice::Append | QIODevice::Text))
        return;
    // Set at each delivery, before the line with the code is written, so a newly created outbox is
    // narrowed to its owner first.
    outbox.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    outbox.write(
        QStringLiteral("%1 +%2 %3 %4: %5\n")
            .arg(QDateTime::currentDateTime().toString(Qt::ISODate), country, phone, type, code)
            .toUtf8());
}

// The general refusal, used for a field that does not decrypt and for a type outside the expected
// ones.
const QString kOperationError = QStringLiteral("Operation error occurred");
const QString kCodeError = QStringLiteral("Verification code error");
const QString kPasswordsDiffer = QStringLiteral("The two passwords do not match");
const QString kNoPassword = QStringLiteral("Please enter a password");
const QString kNoPhone = QStringLiteral("Please enter your phone number");

// Checks the pair of new passwords; an empty text when they will do.
QString passwordProblem(const QString &password, const QString &confirm)
{
    // Emptiness is tested first: two empty fields are equal and would otherwise pass as a matching
    // pair.
    if (password.isEmpty())
        return kNoPassword;
    if (password != confirm)
        return kPasswordsDiffer;
    return {};
}

// Sends a code for one of three purposes to a phone named in the form. The route is public, so the
// handler works from the form alone and does not touch ctx.user.
ServiceReply sendSms(ServiceContext &ctx)
{
    const ServiceRequest &r = ctx.request;
    // A type that does not decrypt becomes an empty text, which the test of the allowed types then
    // refuses.
    const QString type
        = ctx.service.decryptWithServiceKey(r.field(QStringLiteral("type"))).value_or(QString());
    const QString country = r.field(QStringLiteral("country_num")).trimmed();
    const QString phone = r.field(QStringLiteral("phone")).trimmed();
    // "update_password" is deliberately not accepted: that code is sent by sendUpdatePasswordSms,
    // to the phone kept in the account and not to one from a form.
    if (type != QLatin1String("register") && type != QLatin1String("find_password")
        && type != QLatin1String("bind"))
        return refuse(kOperationError);
    if (phone.isEmpty())
        return refuse(kNoPhone);
    // The purpose decides what the lookup must find: recovery needs an account with this phone,
    // while registering and binding need a phone that no account has.
    const ServiceUser *owner = ctx.store.userByPhone(country, phone);
    if (type == QLatin1String("find_password") && !owner)
        return refuse(QStringLiteral("The phone number is not registered"));
    if (type != QLatin1String("find_password") && owner)
        return refuse(QStringLiteral("The phone number is already registered"));
    deliver(ctx, type, country, phone);
    return ServiceReply::ok(nullptr, QStringLiteral("Sent successfully"));
}

// Stores a picture for someone who has no account yet, so the file gets no owner. The URL is only
// returned; signUp takes it back in its `avatar` field.
ServiceReply uploadAvatar(ServiceContext &ctx)
{
    const auto type = ctx.service.decryptWithServiceKey(ctx.request.field(QStringLiteral("type")));
    // The optional is tested before it is read, so a type that does not decrypt is refused like a
    // wrong one.
    if (!type || *type != QLatin1String("avatar"))
        return refuse(kOperationError);
    const FormFile *part = ctx.request.file(QStringLiteral("file"));
    if (!part || part->data.isEmpty())
        return refuse(QStringLiteral("Upload failed"));
    ServiceFile file;
    // Only the last segment of the client's name is kept.
    file.name = part->fileName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    // A name ending in a separator, such as "pics/", has an empty last segment and falls back to
    // this one.
    if (file.name.isEmpty())
        file.name = QStringLiteral("avatar.jpg");
    file.contentType = part->contentType.isEmpty() ? QByteArray("image/jpeg") : part->contentType;
    file.data = part->data;
    // `file` has been moved from after this, so the path is built from the stored record.
    const ServiceFile &stored = ctx.store.addFile(std::move(file));
    ServiceJson data = ServiceJson::object();
    data["file"] = s(ctx.service.baseUrl().toString() + ServiceStore::filePath(stored));
    return ServiceReply::ok(data);
}

// The form comes as typed: nothing in it is encrypted.
ServiceReply signUp(ServiceContext &ctx)
{
    const ServiceRequest &r = ctx.request;
    const QString name = r.field(QStringLiteral("name")).trimmed();
    const QString country = r.field(QStringLiteral("country_num")).trimmed();
    const QString phone = r.field(QStringLiteral("phone")).trimmed();
    const QString password = r.field(QStringLiteral("password"));
    if (name.isEmpty())
        return refuse(QStringLiteral("Please enter a name"));
    if (phone.isEmpty())
        return refuse(kNoPhone);
    // Checked again although sendSms has done so: the number may have been registered since the
    // code was sent.
    if (ctx.store.userByPhone(country, phone))
        return refuse(QStringLiteral("The phone number is already registered"));
    if (const QString p = passwordProblem(password, r.field(QStringLiteral("confirm_password")));
        !p.isEmpty())
        return refuse(p);
    // The code is taken last, so a form refused for its name, phone or passwords does not reach
    // takeSmsCode. The type has to be the one sendSms issued the code under.
    if (!ctx.store.takeSmsCode(
            QStringLiteral("register"), country, phone, r.field(QStringLiteral("sms_code"))))
        return refuse(kCodeError);
    ServiceUser user;
    user.name = name;
    user.avatar = r.field(QStringLiteral("avatar"));
    // A form without a country number is stored with 86.
    user.countryNum = country.isEmpty() ? QStringLiteral("86") : country;
    user.phone = phone;
    user.password = password;
    // The account is added before it is named, because the name is built from the stored id: id 12
    // gives "u12".
    ServiceUser &stored = ctx.store.addUser(std::move(user));
    // The account name is the service's; the user signs in with it or with the phone.
    stored.username = QStringLiteral("u%1").arg(stored.id);
    ServiceJson data = ServiceJson::object();
    data["username"] = s(stored.username);
    return ServiceReply::ok(data, QStringLiteral("Registration successful"));
}

// Sets a new password for the owner of a phone, with the code sent to that phone in place of a
// session or the old password.
ServiceReply findPassword(ServiceContext &ctx)
{
    const ServiceRequest &r = ctx.request;
    const QString country = r.field(QStringLiteral("country_num")).trimmed();
    const QString phone = r.field(QStringLiteral("phone")).trimmed();
    const QString password = r.field(QStringLiteral("password"));
    if (phone.isEmpty())
        return refuse(kNoPhone);
    ServiceUser *user = ctx.store.userByPhone(country, phone);
    if (!user)
        return refuse(QStringLiteral("The phone number is not registered"));
    if (const QString p = passwordProblem(password, r.field(QStringLiteral("confirm_password")));
        !p.isEmpty())
        return refuse(p);
    // Uses the type sendSms issues recovery codes under, and comes after the password checks, so
    // mismatched passwords are refused without taking the code.
    if (!ctx.store.takeSmsCode(
            QStringLiteral("find_password"), country, phone, r.field(QStringLiteral("code"))))
        return refuse(kCodeError);
    ServiceStore::setPassword(*user, password);
    return ServiceReply::ok(nullptr, QStringLiteral("Password reset successful"));
}

// Gives the signed-in user a phone, or replaces the one they have. It asks for both the account's
// password and a code sent to the new number.
ServiceReply bindPhone(ServiceContext &ctx)
{
    const ServiceRequest &r = ctx.request;
    // Only the password comes encrypted; the phone and its country number are read as plain
    // fields.
    const auto password = ctx.service.decryptWithServiceKey(r.field(QStringLiteral("password")));
    const QString country = r.field(QStringLiteral("country_num")).trimmed();
    const QString phone = r.field(QStringLiteral("phone")).trimmed();
    if (!password)
        return refuse(kOperationError);
    if (!ServiceStore::checkPassword(*ctx.user, *password))
        return refuse(QStringLiteral("Incorrect password"));
    if (phone.isEmpty())
        return refuse(kNoPhone);
    const ServiceUser *owner = ctx.store.userByPhone(country, phone);
    // The user's own number is let through here, so binding it again is not taken for a clash with
    // another account.
    if (owner && owner != ctx.user)
        return refuse(QStringLiteral("The phone number is already registered"));
    if (!ctx.store.takeSmsCode(
            QStringLiteral("bind"), country, phone, r.field(QStringLiteral("code"))))
        return refuse(kCodeError);
    ctx.user->countryNum = country.isEmpty() ? QStringLiteral("86") : country;
    ctx.user->phone = phone;
    return ServiceReply::ok(nullptr, QStringLiteral("Binding successful"));
}

// Takes no phone from the request: the code goes to the number bound to the account, the same
// number and country updatePassword later checks it against.
ServiceReply sendUpdatePasswordSms(ServiceContext &ctx)
{
    if (ctx.user->phone.trimmed().isEmpty())
        return refuse(QStringLiteral("Please bind phone first"));
    deliver(ctx, QStringLiteral("update_password"), ctx.user->countryNum, ctx.user->phone);
    return ServiceReply::ok(nullptr, QStringLiteral("Sent successfully"));
}

// Changes the password of the signed-in user. What must be proved depends on the account: a bound
// phone calls for a code, and the current password is checked when there is no phone or when one
// was sent.
ServiceReply updatePassword(ServiceContext &ctx)
{
    const ServiceRequest &r = ctx.request;
    const auto decrypt = [&](const char *field) {
        return ctx.service.decryptWithServiceKey(r.field(QLatin1String(field)));
    };
    const auto oldPassword = decrypt("old_password");
    const auto password = decrypt("password");
    const auto confirm = decrypt("confirm_password");
    // A field that does not decrypt ends the request here, while an old password that decrypts to
    // an empty text goes on and is weighed below.
    if (!oldPassword || !password || !confirm)
        return refuse(kOperationError);
    const bool bound = !ctx.user->phone.trimmed().isEmpty();
    // An account with neither phone nor password has nothing to compare, so an empty old password
    // is accepted. With a password but no phone, the same empty text goes to checkPassword.
    const bool hasPassword = !ctx.user->passwordHash.isEmpty();
    // Without a phone to send a code to, only the current password stands between a session
    // token and the account; with one, a current password that is sent must still be right.
    if (((!bound && hasPassword) || !oldPassword->isEmpty())
        && !ServiceStore::checkPassword(*ctx.user, *oldPassword))
        return refuse(QStringLiteral("Incorrect password"));
    if (const QString p = passwordProblem(*password, *confirm); !p.isEmpty())
        return refuse(p);
    if (bound) {
        // A missing field gets its own answer, so that the client can ask for the code; a field
        // that is present but wrong gets kCodeError.
        if (!r.hasField(QStringLiteral("sms_code")))
            return refuse(QStringLiteral("Enter sms code"));
        if (!ctx.store.takeSmsCode(QStringLiteral("update_password"), ctx.user->countryNum,
                ctx.user->phone, r.field(QStringLiteral("sms_code"))))
            return refuse(kCodeError);
    }
    ServiceStore::setPassword(*ctx.user, *password);
    return ServiceReply::ok(nullptr, QStringLiteral("Password changed"));
}

// One profile field of the signed-in user; `check` gives a refusal or "".
ServiceReply updateField(ServiceContext &ctx, const char *field, QString ServiceUser::*member,
    const std::function<QString(const QString &)> &check = {})
{
    // The member pointer chooses where the value goes, so one function serves the name, username,
    // bio and homepage. The field is written only after the check has passed.
    const QString value = ctx.request.field(QLatin1String(field));
    if (check) {
        if (const QString why = check(value); !why.isEmpty())
            return refuse(why);
    }
    ctx.user->*member = value;
    return ServiceReply::ok();
}

// Unlike uploadAvatar, this one needs no encrypted type, records the user as owner and puts the
// new URL into the profile at once, so no further update request is needed.
ServiceReply uploadUserAvatar(ServiceContext &ctx)
{
    const FormFile *part = ctx.request.file(QStringLiteral("file"));
    if (!part || part->data.isEmpty())
        return refuse(QStringLiteral("Upload failed"));
    ServiceFile file;
    // Both separators are cut, one after the other: "a/b\me.png" becomes "b\me.png" and then
    // "me.png".
    file.name = part->fileName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    if (file.name.isEmpty())
        file.name = QStringLiteral("avatar.jpg");
    file.contentType = part->contentType.isEmpty() ? QByteArray("image/jpeg") : part->contentType;
    file.data = part->data;
    file.owner = ctx.user->id;
    const ServiceFile &stored = ctx.store.addFile(std::move(file));
    const QString url = ctx.service.baseUrl().toString() + ServiceStore::filePath(stored);
    ctx.user->avatar = url;
    ServiceJson data = ServiceJson::object();
    data["file"] = s(url);
    return ServiceReply::ok(data);
}

} // namespace

// Handlers that read ctx.user do so without a null test, so their routes have to stay A::User; the
// four public ones work from the form alone.
void registerAccount(ServiceRouter &router)
{
    using A = ServiceRouter::Access;
    router.add("POST", QStringLiteral("send_sms"), A::Public, sendSms);
    router.add("POST", QStringLiteral("upload_avatar"), A::Public, uploadAvatar);
    router.add("POST", QStringLiteral("register"), A::Public, signUp);
    router.add("POST", QStringLiteral("find_password"), A::Public, findPassword);
    router.add("POST", QStringLiteral("user/bind_phone"), A::User, bindPhone);
    router.add(
        "POST", QStringLiteral("user/send_update_password_sms"), A::User, sendUpdatePasswordSms);
    router.add("POST", QStringLiteral("user/update_password"), A::User, updatePassword);

    router.add("POST", QStringLiteral("user/update_name"), A::User, [](ServiceContext &ctx) {
        // The check looks at a trimmed copy, so a name of blanks is refused, but an accepted name
        // is stored as it was sent.
        return updateField(ctx, "name", &ServiceUser::name, [](const QString &v) {
            return v.trimmed().isEmpty() ? QStringLiteral("Please enter a name") : QString();
        });
    });
    router.add("POST", QStringLiteral("user/update_username"), A::User, [](ServiceContext &ctx) {
        return updateField(ctx, "username", &ServiceUser::username, [&ctx](const QString &v) {
            static const QRegularExpression allowed(QStringLiteral("^[0-9a-zA-Z_]+$"));
            // The pattern also refuses an empty name, as it asks for at least one character.
            if (!allowed.match(v).hasMatch())
                return QStringLiteral("Please enter a username");
            const ServiceUser *owner = ctx.store.userByLogin(v);
            // Finding the user themselves is no clash, so sending the current username again
            // succeeds.
            return owner && owner != ctx.user ? QStringLiteral("The username is already taken")
                                              : QString();
        });
    });
    // The bio and the homepage pass no check, so an empty value is accepted and clears the field.
    router.add("POST", QStringLiteral("user/update_bio"), A::User,
        [](ServiceContext &ctx) { return updateField(ctx, "bio", &ServiceUser::bio); });
    router.add("POST", QStringLiteral("user/update_homepage"), A::User,
        [](ServiceContext &ctx) { return updateField(ctx, "homepage", &ServiceUser::homepage); });
    router.add("POST", QStringLiteral("user/upload_avatar"), A::User, uploadUserAvatar);
}

} // namespace ServiceApi
