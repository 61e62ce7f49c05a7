/*
 * Turns each chat or group call into a path and a form and returns Request's task as it is. The
 * exception is uploadChatFile, a coroutine that shares running uploads through uploadTasks, keyed
 * by file path. The first caller performs the upload and stores its outcome in an UploadFlight;
 * callers that come meanwhile wait for its signal and read the same result or exception. The table
 * is a plain static hash without a lock, so uploads must be started from one thread.
 */
#include "foundation/api/chat_api.h"

#include <QCoro/QCoroSignal>
#include <QHash>
#include <QObject>
#include <exception>
#include <memory>

namespace {

// Ids that become part of a path pass through here; ids sent as form fields go as they are.
QString seg(const QString &id)
{
    return Request::pathSegment(id);
}

// The empty braces stand for default request options. They are spelled out only to reach the two
// flags after them, which make the call silent.
QCoro::Task<ResponseMap> silentGet(QString path, Form params = {})
{
    return Request::get(std::move(path), std::move(params), {}, false, false);
}

// The seven group switches differ only in their path. Muting one member needs a user_id as well
// and so builds its own form.
QCoro::Task<ResponseMap> groupSwitch(QString path, QString id, bool value)
{
    return Request::post(std::move(path), { { "id", id }, { "value", value } });
}

// The running upload of one file path, shared by every caller that asks for the same path.
class UploadFlight : public QObject {
    Q_OBJECT
public:
    // Tells a caller that the signal has already fired; waiting for it then would never end.
    bool done = false;
    // Meaningful only when done is set and error is null.
    ResponseMap result;
    // Keeps the failure so that the starter and each waiter can rethrow the same exception.
    std::exception_ptr error;
signals:
    // Carries no value: waiters wake up and read the fields above.
    void finished();
};

// An entry exists only while its upload runs, so this is no cache of finished uploads.
QHash<QString, std::shared_ptr<UploadFlight>> &uploadTasks()
{
    static QHash<QString, std::shared_ptr<UploadFlight>> tasks;
    return tasks;
}

} // namespace

namespace ChatApi {

QCoro::Task<ResponseMap> getGroupInfo(QString groupId)
{
    return silentGet("chat/group/" + seg(groupId));
}

QCoro::Task<ResponseMap> getUserGroupInfo(QString groupId)
{
    return silentGet("chat/user_group/" + seg(groupId));
}

QCoro::Task<ResponseMap> getGroupSimpleInfo(QString groupId)
{
    return Request::get("chat/group_simple_info/" + seg(groupId));
}

QCoro::Task<ResponseMap> getGroupList(QString keyword, int page, int pagesize)
{
    return silentGet(QStringLiteral("chat/group_list"),
        { { "keyword", keyword }, { "page", page }, { "pagesize", pagesize } });
}

QCoro::Task<ResponseMap> getGroupMembers(QString groupId, int page, int pagesize, QString keyword)
{
    return Request::get(QStringLiteral("chat/group_members"),
        { { "group_id", groupId }, { "page", page }, { "pagesize", pagesize },
            { "keyword", keyword } });
}

QCoro::Task<ResponseMap> offlineMessage(Form params)
{
    RequestOptions options;
    // Read at each call, so a changed timeout applies from the next request on.
    options.receiveTimeout = offlineMessageReceiveTimeout;
    return Request::get(QStringLiteral("chat/message"), std::move(params), options, false, false);
}

QCoro::Task<ResponseMap> postCreateGroup(QString title, QStringList members)
{
    return Request::post(QStringLiteral("chat/create_group"),
        { { "title", title }, { "members", members } }, false, false);
}

QCoro::Task<ResponseMap> postInviteJoinGroup(QString groupId, QStringList members)
{
    return Request::post(QStringLiteral("chat/invite_join_group"),
        { { "group_id", groupId }, { "members", members } });
}

QCoro::Task<ResponseMap> deleteGroupMembers(QString groupId, QStringList members)
{
    return Request::del(QStringLiteral("chat/group_member"),
        { { "group_id", groupId }, { "members", members } }, false);
}

QCoro::Task<ResponseMap> postUpdateGroupName(QString id, QString title)
{
    return Request::post(
        QStringLiteral("chat/update_group_name"), { { "id", id }, { "title", title } });
}

QCoro::Task<ResponseMap> postUpdateGroupRemarkTitle(QString id, QString title)
{
    return Request::post(QStringLiteral("chat/title"), { { "id", id }, { "title", title } });
}

QCoro::Task<ResponseMap> postUpdateGroupNick(QString id, QString title)
{
    return Request::post(QStringLiteral("chat/nick"), { { "id", id }, { "title", title } });
}

QCoro::Task<ResponseMap> postUpdateGroupAllowInvite(QString id, bool value)
{
    return groupSwitch(QStringLiteral("chat/allow_invite"), id, value);
}

QCoro::Task<ResponseMap> postUpdateGroupNeedValidate(QString id, bool value)
{
    return groupSwitch(QStringLiteral("chat/need_validate"), id, value);
}

QCoro::Task<ResponseMap> postUpdateGroupCanAddFriend(QString id, bool value)
{
    return groupSwitch(QStringLiteral("chat/can_add_friend"), id, value);
}

QCoro::Task<ResponseMap> postUpdateGroupStopChat(QString id, bool value)
{
    return groupSwitch(QStringLiteral("chat/stop_chat"), id, value);
}

QCoro::Task<ResponseMap> postUpdateGroupShowNick(QString id, bool value)
{
    return groupSwitch(QStringLiteral("chat/show_nick"), id, value);
}

QCoro::Task<ResponseMap> postUpdateGroupIsTop(QString id, bool value)
{
    return groupSwitch(QStringLiteral("chat/is_top"), id, value);
}

QCoro::Task<ResponseMap> postUpdateGroupRemind(QString id, bool value)
{
    return groupSwitch(QStringLiteral("chat/remind"), id, value);
}

QCoro::Task<ResponseMap> postSetGroupMemberStopChat(QString id, QString userId, bool value)
{
    return Request::post(QStringLiteral("chat/member_stop_chat"),
        { { "id", id }, { "user_id", userId }, { "value", value } });
}

QCoro::Task<ResponseMap> putSetGroupAdmin(QString groupId, QString userId)
{
    return Request::put(
        QStringLiteral("chat/set_group_admin"), { { "group_id", groupId }, { "user_id", userId } });
}

QCoro::Task<ResponseMap> putCancelGroupAdmin(QString groupId, QString userId)
{
    return Request::put(QStringLiteral("chat/cancel_group_admin"),
        { { "group_id", groupId }, { "user_id", userId } });
}

QCoro::Task<ResponseMap> putJoinGroup(QString groupId)
{
    return Request::put("chat/join_group/" + seg(groupId));
}

QCoro::Task<ResponseMap> putOutGroup(QString groupId)
{
    return Request::put("chat/out_group/" + seg(groupId));
}

QCoro::Task<ResponseMap> putStopGroup(QString groupId)
{
    return Request::put("chat/stop_group/" + seg(groupId));
}

QCoro::Task<ResponseMap> uploadGroupAvatar(QString groupId, QString filePath)
{
    return Request::upload("chat/update_group_logo/" + seg(groupId), filePath);
}

QCoro::Task<ResponseMap> uploadChatFile(
    QString filePath, ProgressCallback onSendProgress, Form params)
{
    // value() gives a null pointer for an unknown path. The shared pointer held here keeps the
    // flight alive during the wait, after the table has dropped it.
    const std::shared_ptr<UploadFlight> running = uploadTasks().value(filePath);
    if (running) {
        if (!running->done)
            co_await qCoro(running.get(), &UploadFlight::finished);
        // Must come before the result is read, since a failed upload leaves the result empty.
        if (running->error)
            std::rethrow_exception(running->error);
        // A copy: QCoro's co_return moves from a non-const lvalue, and other waiters read it too.
        co_return ResponseMap(running->result);
    }
    const auto flight = std::make_shared<UploadFlight>();
    // Nothing suspends between the lookup and this insert, so two calls cannot both start the same
    // path. The key is the path alone: if A uploads "/a.png" and B asks for it meanwhile, B's
    // params are not sent; a call after A has ended uploads again.
    uploadTasks().insert(filePath, flight);
    try {
        flight->result = co_await Request::upload(
            QStringLiteral("chat/upload"), filePath, std::move(onSendProgress), std::move(params));
    } catch (...) {
        // Caught instead of passed straight on, because the cleanup below must run on failure too.
        // Otherwise the path would stay in the table and its waiters would never wake.
        flight->error = std::current_exception();
    }
    // The order matters: done is set and the path is freed before anyone is woken, so a waiter
    // that retries after an error starts a new upload instead of joining the finished one. The
    // local pointer keeps the flight alive through the emit.
    flight->done = true;
    uploadTasks().remove(filePath);
    emit flight->finished();
    if (flight->error)
        std::rethrow_exception(flight->error);
    // Copied here as well, because waiters may resume after this point and still need the stored
    // result.
    co_return ResponseMap(flight->result);
}

} // namespace ChatApi

#include "chat_api.moc"
