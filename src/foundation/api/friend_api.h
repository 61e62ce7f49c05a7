// Friend endpoints.
#pragma once

#include "foundation/request.h"

namespace FriendApi {

QCoro::Task<ResponseMap> getFriendList(); // silent
QCoro::Task<ResponseMap> friendInfo(QString userId); // silent
QCoro::Task<ResponseMap> getFriendBlackList(); // silent
QCoro::Task<ResponseMap> addFriend(QString userId);
// The add form as the caller made it (callers send user_id).
QCoro::Task<ResponseMap> addFriend(Form form);
// The remark page's form: user_id, name, tag, phone, remark.
QCoro::Task<ResponseMap> friendSetRemark(Form form);
QCoro::Task<ResponseMap> searchFriend(QString keyword);
QCoro::Task<ResponseMap> friendAddToBlack(QString userId);
QCoro::Task<ResponseMap> friendRemoveFromBlack(QString userId);
QCoro::Task<ResponseMap> friendSetTop(QString userId);
QCoro::Task<ResponseMap> friendCancelTop(QString userId);
QCoro::Task<ResponseMap> friendSetRemind(QString userId);
QCoro::Task<ResponseMap> friendCancelRemind(QString userId);
QCoro::Task<ResponseMap> deleteFriend(QString userId);

} // namespace FriendApi
