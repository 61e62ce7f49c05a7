/*
 * Each function picks the HTTP method and path for one friend action and returns Request's task
 * without awaiting it. The three reads of lists and friend info are silent, while changes and the
 * search use Request's default flags. On and off are separate paths, such as top and cancel_top,
 * and no value is sent, so the caller chooses the function by the state it wants.
 */
#include "foundation/api/friend_api.h"

namespace FriendApi {

namespace {
// For ids inside a path; addFriend sends its id as a form field and does not need this.
QString seg(const QString &id)
{
    return Request::pathSegment(id);
}
} // namespace

QCoro::Task<ResponseMap> getFriendList()
{
    return Request::get(QStringLiteral("friend/list"), {}, {}, false, false);
}

QCoro::Task<ResponseMap> friendInfo(QString userId)
{
    return Request::get("friend/info/" + seg(userId), {}, {}, false, false);
}

QCoro::Task<ResponseMap> getFriendBlackList()
{
    return Request::get(QStringLiteral("friend/black_list"), {}, {}, false, false);
}

QCoro::Task<ResponseMap> addFriend(QString userId)
{
    // Naming Form selects the overload below, rather than leaving bare braces to be matched
    // against both.
    return addFriend(Form { { QStringLiteral("user_id"), userId } });
}

QCoro::Task<ResponseMap> addFriend(Form form)
{
    return Request::post(QStringLiteral("friend/add"), std::move(form));
}

QCoro::Task<ResponseMap> friendSetRemark(Form form)
{
    return Request::post(QStringLiteral("friend/remark"), std::move(form));
}

QCoro::Task<ResponseMap> searchFriend(QString keyword)
{
    // The keyword is free text and travels as a form field, so it needs no path escaping.
    return Request::post(QStringLiteral("friend/search"), { { "keyword", keyword } });
}

QCoro::Task<ResponseMap> friendAddToBlack(QString userId)
{
    return Request::put("friend/black/" + seg(userId));
}

QCoro::Task<ResponseMap> friendRemoveFromBlack(QString userId)
{
    return Request::put("friend/black_out/" + seg(userId));
}

QCoro::Task<ResponseMap> friendSetTop(QString userId)
{
    return Request::put("friend/top/" + seg(userId));
}

QCoro::Task<ResponseMap> friendCancelTop(QString userId)
{
    return Request::put("friend/cancel_top/" + seg(userId));
}

QCoro::Task<ResponseMap> friendSetRemind(QString userId)
{
    return Request::put("friend/remind/" + seg(userId));
}

QCoro::Task<ResponseMap> friendCancelRemind(QString userId)
{
    return Request::put("friend/cancel_remind/" + seg(userId));
}

QCoro::Task<ResponseMap> deleteFriend(QString userId)
{
    return Request::del("friend/delete/" + seg(userId));
}

} // namespace FriendApi
