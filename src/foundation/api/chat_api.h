// Chat and group endpoints.
#pragma once

#include "foundation/request.h"

#include <QStringList>
#include <chrono>

namespace ChatApi {

// The sync request may take long to answer; tests shorten it.
inline std::chrono::milliseconds offlineMessageReceiveTimeout { 20000 };

QCoro::Task<ResponseMap> getGroupInfo(QString groupId); // silent
QCoro::Task<ResponseMap> getUserGroupInfo(QString groupId); // silent
QCoro::Task<ResponseMap> getGroupSimpleInfo(QString groupId);
QCoro::Task<ResponseMap> getGroupList(QString keyword, int page, int pagesize); // silent
QCoro::Task<ResponseMap> getGroupMembers(QString groupId, int page, int pagesize, QString keyword);
// The sync request: mode, sync_version and, for history, group_id, user_id, page_size, before_id.
QCoro::Task<ResponseMap> offlineMessage(Form params); // silent
// Answer data: the group (id, title, logo).
QCoro::Task<ResponseMap> postCreateGroup(QString title, QStringList members); // silent
QCoro::Task<ResponseMap> postInviteJoinGroup(QString groupId, QStringList members);
QCoro::Task<ResponseMap> deleteGroupMembers(QString groupId, QStringList members); // silent
QCoro::Task<ResponseMap> postUpdateGroupName(QString id, QString title);
// The user's own remark name of a group the user may not edit.
QCoro::Task<ResponseMap> postUpdateGroupRemarkTitle(QString id, QString title);
// The user's nickname in the group.
QCoro::Task<ResponseMap> postUpdateGroupNick(QString id, QString title);
// Group switches; the value travels as "true" or "false".
QCoro::Task<ResponseMap> postUpdateGroupAllowInvite(QString id, bool value);
QCoro::Task<ResponseMap> postUpdateGroupNeedValidate(QString id, bool value);
QCoro::Task<ResponseMap> postUpdateGroupCanAddFriend(QString id, bool value);
QCoro::Task<ResponseMap> postUpdateGroupStopChat(QString id, bool value);
QCoro::Task<ResponseMap> postUpdateGroupShowNick(QString id, bool value);
QCoro::Task<ResponseMap> postUpdateGroupIsTop(QString id, bool value);
QCoro::Task<ResponseMap> postUpdateGroupRemind(QString id, bool value);
// true mutes the member, false lifts it.
QCoro::Task<ResponseMap> postSetGroupMemberStopChat(QString id, QString userId, bool value);
QCoro::Task<ResponseMap> putSetGroupAdmin(QString groupId, QString userId);
QCoro::Task<ResponseMap> putCancelGroupAdmin(QString groupId, QString userId);
QCoro::Task<ResponseMap> putJoinGroup(QString groupId);
QCoro::Task<ResponseMap> putOutGroup(QString groupId);
QCoro::Task<ResponseMap> putStopGroup(QString groupId);
// Answer data "file": the stored image.
QCoro::Task<ResponseMap> uploadGroupAvatar(QString groupId, QString filePath);
// Answer data "file": the stored file's path. One upload per file path at a time: a second call
// for a path being uploaded waits for that upload and gets its answer (its own progress
// callback is not attached). `params` may carry "name", the file field's name.
QCoro::Task<ResponseMap> uploadChatFile(
    QString filePath, ProgressCallback onSendProgress = {}, Form params = {});

} // namespace ChatApi
