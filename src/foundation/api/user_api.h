// Endpoints of the signed-in account.
#pragma once

#include "foundation/request.h"

namespace UserApi {

// Answer data: the user info.
QCoro::Task<ResponseMap> userInfo(bool ignoreNotLogin = false); // silent
QCoro::Task<ResponseMap> userLogout();
QCoro::Task<ResponseMap> getDevices();
QCoro::Task<ResponseMap> removeDevice(QString deviceId);
// One account setting.
QCoro::Task<ResponseMap> updateSettings(QString name, QVariant value);
QCoro::Task<ResponseMap> updateName(QString name);
QCoro::Task<ResponseMap> updateUserName(QString username);
QCoro::Task<ResponseMap> updateBio(QString bio);
QCoro::Task<ResponseMap> updateHomepage(QString homepage);
// The privacy page's form: who_can_see, friend_view_range, allow_strangers ("1"/"0"),
// stranger_limit (1 to 50), allow_user_ids and deny_user_ids (ids joined by ",").
QCoro::Task<ResponseMap> updateMomentPrivacy(Form form);
// The binding form (country_num, phone, code, password); its password travels RSA-encoded.
QCoro::Task<ResponseMap> bindPhone(Form form);
QCoro::Task<ResponseMap> sendUpdatePasswordSms();
// Plain texts in; the three passwords travel RSA-encoded, sms_code only when not blank, trimmed.
QCoro::Task<ResponseMap> updatePassword(
    QString oldPassword, QString password, QString confirmPassword, QString smsCode = {});
// The plain password; it travels RSA-encoded and alone.
QCoro::Task<ResponseMap> removeUser(QString password);
QCoro::Task<ResponseMap> uploadUserAvatar(QString filePath);
// Answer data "file".
QCoro::Task<ResponseMap> uploadUserCover(QString filePath);

} // namespace UserApi
