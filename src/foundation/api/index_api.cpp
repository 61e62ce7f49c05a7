/*
 * Encodes single fields where the call requires it and passes the form to Request, whose task is
 * returned unchanged. postLogin fills a RequestArgs itself because it also carries a cancel
 * handle; the others use the shorter post and upload helpers.
 */
#include "foundation/api/index_api.h"

#include "foundation/api/encrypted_field.h"
#include "foundation/global.h"
#include "foundation/quil_encrypt.h"

namespace IndexApi {

QCoro::Task<ResponseMap> postLogin(
    QString username, QString password, QPointer<RequestCancel> cancel)
{
    // Read at each sign-in, so the system info must be loaded earlier for a real device id to be
    // sent.
    const QString device = Global::systemInfo().value(QStringLiteral("device_uuid")).toString();
    RequestArgs args;
    args.data = { { "username", username }, { "password", QuilEncrypt::encode(password) },
        { "device_id", QuilEncrypt::encode(device) },
        { "push_token", QuilEncrypt::encode(QString()) } };
    // A QPointer becomes null when its object is destroyed, so the caller may drop the handle
    // early.
    args.cancel = std::move(cancel);
    return Request::request(QStringLiteral("login"), QStringLiteral("POST"), std::move(args));
}

QCoro::Task<ResponseMap> postRegister(Form form)
{
    return Request::post(QStringLiteral("register"), std::move(form));
}

QCoro::Task<ResponseMap> postFindPassword(Form form)
{
    return Request::post(QStringLiteral("find_password"), std::move(form));
}

QCoro::Task<ResponseMap> postSendSms(Form form)
{
    // Fields are matched by exact name: a form without "type" goes out unchanged, and none is
    // added.
    return Request::post(
        QStringLiteral("send_sms"), withEncryptedField(std::move(form), QLatin1String("type")));
}

QCoro::Task<ResponseMap> uploadRegisterAvatar(QString filePath)
{
    return Request::upload(QStringLiteral("upload_avatar"), filePath, {},
        { { "type", QuilEncrypt::encode(QStringLiteral("avatar")) } });
}

} // namespace IndexApi
