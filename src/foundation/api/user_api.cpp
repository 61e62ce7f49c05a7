/*
 * Wraps the account calls: each builds a small form or path and returns Request's task without
 * awaiting it. Passwords are encoded here, directly or through withEncryptedField, so callers must
 * pass them plain; encoding them beforehand would encode them twice. No input is checked or
 * compared, and a refusal comes back in the answer.
 */
#include "foundation/api/user_api.h"

#include "foundation/api/encrypted_field.h"
#include "foundation/quil_encrypt.h"

namespace UserApi {

QCoro::Task<ResponseMap> userInfo(bool ignoreNotLogin)
{
    // With ignoreNotLogin true a caller can test whether the session still holds and get a 401 as
    // an answer.
    return Request::get(QStringLiteral("user/info"), {}, {}, ignoreNotLogin, false);
}

QCoro::Task<ResponseMap> userLogout()
{
    return Request::get(QStringLiteral("user/logout"));
}

QCoro::Task<ResponseMap> getDevices()
{
    return Request::get(QStringLiteral("user/devices"));
}

QCoro::Task<ResponseMap> removeDevice(QString deviceId)
{
    return Request::del("user/devices/" + Request::pathSegment(deviceId));
}

QCoro::Task<ResponseMap> updateSettings(QString name, QVariant value)
{
    // One path serves all settings; the name selects the setting and the value keeps the caller's
    // type up to Request.
    return Request::post(QStringLiteral("user/settings"), { { "name", name }, { "value", value } });
}

QCoro::Task<ResponseMap> updateName(QString name)
{
    return Request::post(QStringLiteral("user/update_name"), { { "name", name } });
}

QCoro::Task<ResponseMap> updateUserName(QString username)
{
    return Request::post(QStringLiteral("user/update_username"), { { "username", username } });
}

QCoro::Task<ResponseMap> updateBio(QString bio)
{
    return Request::post(QStringLiteral("user/update_bio"), { { "bio", bio } });
}

QCoro::Task<ResponseMap> updateHomepage(QString homepage)
{
    return Request::post(QStringLiteral("user/update_homepage"), { { "homepage", homepage } });
}

QCoro::Task<ResponseMap> updateMomentPrivacy(Form form)
{
    return Request::post(QStringLiteral("user/moment_privacy"), std::move(form));
}

QCoro::Task<ResponseMap> bindPhone(Form form)
{
    // Only the field named exactly "password" is encoded; phone and code go out as given.
    return Request::post(QStringLiteral("user/bind_phone"),
        withEncryptedField(std::move(form), QLatin1String("password")));
}

QCoro::Task<ResponseMap> updatePassword(
    QString oldPassword, QString password, QString confirmPassword, QString smsCode)
{
    // The new password and its confirmation are encoded separately and not compared here, so a
    // caller that wants an early mismatch message must check first.
    Form form { { "old_password", QuilEncrypt::encode(oldPassword) },
        { "password", QuilEncrypt::encode(password) },
        { "confirm_password", QuilEncrypt::encode(confirmPassword) } };
    // " 1234 " is sent as "1234"; a text of blanks leaves the field out instead of sending it
    // empty.
    if (const QString code = smsCode.trimmed(); !code.isEmpty())
        form.append({ "sms_code", code });
    return Request::post(QStringLiteral("user/update_password"), std::move(form));
}

QCoro::Task<ResponseMap> removeUser(QString password)
{
    return Request::post(
        QStringLiteral("user/remove"), { { "password", QuilEncrypt::encode(password) } });
}

QCoro::Task<ResponseMap> sendUpdatePasswordSms()
{
    // The empty form means that the caller cannot choose the phone number.
    return Request::post(QStringLiteral("user/send_update_password_sms"), {});
}

QCoro::Task<ResponseMap> uploadUserAvatar(QString filePath)
{
    return Request::upload(QStringLiteral("user/upload_avatar"), filePath);
}

QCoro::Task<ResponseMap> uploadUserCover(QString filePath)
{
    return Request::upload(QStringLiteral("user/upload_cover"), filePath);
}

} // namespace UserApi
