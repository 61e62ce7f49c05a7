// Moments endpoints. Every call returns the answer map of Request unchanged; callers test it with
// momentFeedApiSuccess (moments/api/moment_interaction_api.h).
#pragma once

#include "foundation/request.h"

namespace MomentApi {
// One page of a feed: the query's fields as parameters (user_id, page, pagesize); `data` is the
// list of moments, each with `images`, in the server's order.
QCoro::Task<ResponseMap> getMomentList(Form query);
QCoro::Task<ResponseMap> getMomentDetail(qint64 momentId);
// content (trimmed), images (JSON text of the uploaded paths, "[]" for none), video ("" for none).
QCoro::Task<ResponseMap> publishMoment(Form fields);
// moment_id, reply_comment_id (0 for a top-level comment), content.
QCoro::Task<ResponseMap> commentMoment(Form fields);
QCoro::Task<ResponseMap> deleteMoment(qint64 momentId);
QCoro::Task<ResponseMap> deleteMomentComment(qint64 commentId);
// The server flips the viewer's like.
QCoro::Task<ResponseMap> toggleMomentLike(qint64 momentId);
// cursors_ready = "1" only when cursorsReady; absent otherwise.
QCoro::Task<ResponseMap> getMomentUnread(
    bool cursorsReady, qint64 sinceLikeId, qint64 sinceCommentId, qint64 sinceMomentId);
// The recent interaction rows; `limit` is sent only when above 0, at most 50.
QCoro::Task<ResponseMap> getMomentUnreadList(
    bool sheetRead, int limit = 0, bool ignoreNotLogin = false, bool showErrorMessage = true);
// Silent; a 401 comes back as the answer and signs nobody out.
QCoro::Task<ResponseMap> postMomentUnreadSync(
    qint64 sinceLikeId, qint64 sinceCommentId, qint64 sinceFriendMomentId);
// Silent; a 401 comes back as the answer and signs nobody out.
QCoro::Task<ResponseMap> postMomentClearInteractionBadge();
} // namespace MomentApi
