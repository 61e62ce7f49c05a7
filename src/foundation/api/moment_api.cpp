/*
 * Picks path, method and fields for each moments call and returns Request's task without looking
 * at the answer. Single moments and comments are addressed by an id in the path, built by withId;
 * filters, cursors and texts travel as fields. The unread calls work with cursors, the last ids
 * seen per kind, which the caller keeps and passes in, since nothing is stored here.
 */
#include "foundation/api/moment_api.h"

namespace MomentApi {
namespace {
// The prefix must end in "/", as no separator is added: "moment/like/" with 42 gives
// "moment/like/42".
QString withId(const char *prefix, qint64 id)
{
    return QLatin1String(prefix) + Request::pathSegment(QString::number(id));
}
} // namespace

QCoro::Task<ResponseMap> getMomentList(Form query)
{
    return Request::get(QStringLiteral("moment/list"), std::move(query));
}

QCoro::Task<ResponseMap> getMomentDetail(qint64 momentId)
{
    return Request::get(withId("moment/detail/", momentId));
}

QCoro::Task<ResponseMap> publishMoment(Form fields)
{
    return Request::post(QStringLiteral("moment/publish"), std::move(fields));
}

QCoro::Task<ResponseMap> commentMoment(Form fields)
{
    return Request::post(QStringLiteral("moment/comment"), std::move(fields));
}

QCoro::Task<ResponseMap> deleteMoment(qint64 momentId)
{
    return Request::del(withId("moment/", momentId));
}

QCoro::Task<ResponseMap> deleteMomentComment(qint64 commentId)
{
    return Request::del(withId("moment/comment/", commentId));
}

QCoro::Task<ResponseMap> toggleMomentLike(qint64 momentId)
{
    // The request names no target state, so sending it twice undoes the first; a blind retry can
    // flip the like back.
    return Request::put(withId("moment/like/", momentId));
}

QCoro::Task<ResponseMap> getMomentUnread(
    bool cursorsReady, qint64 sinceLikeId, qint64 sinceCommentId, qint64 sinceMomentId)
{
    // The three cursors are sent even when they are 0; only cursors_ready tells whether they were
    // set.
    Form params {
        { QStringLiteral("since_like_id"), sinceLikeId },
        { QStringLiteral("since_comment_id"), sinceCommentId },
        { QStringLiteral("since_moment_id"), sinceMomentId },
    };
    if (cursorsReady)
        params.append({ QStringLiteral("cursors_ready"), QStringLiteral("1") });
    return Request::get(QStringLiteral("moment/unread"), std::move(params));
}

QCoro::Task<ResponseMap> getMomentUnreadList(
    bool sheetRead, int limit, bool ignoreNotLogin, bool showErrorMessage)
{
    // This list does not depend on the caller's cursors: both are fixed at "0" and declared ready,
    // and "recent" asks for the latest rows.
    Form params {
        { QStringLiteral("since_like_id"), QStringLiteral("0") },
        { QStringLiteral("since_comment_id"), QStringLiteral("0") },
        { QStringLiteral("cursors_ready"), QStringLiteral("1") },
        { QStringLiteral("recent"), QStringLiteral("1") },
    };
    if (sheetRead)
        params.append({ QStringLiteral("sheet_read"), QStringLiteral("1") });
    // 0 or less leaves the field out, 20 is sent as "20", and 80 is cut to "50".
    if (limit > 0)
        params.append({ QStringLiteral("limit"), QString::number(qMin(limit, 50)) });
    // No request options are given; nullopt only fills the place before the two flags.
    return Request::get(QStringLiteral("moment/unread/list"), std::move(params), std::nullopt,
        ignoreNotLogin, showErrorMessage);
}

QCoro::Task<ResponseMap> postMomentUnreadSync(
    qint64 sinceLikeId, qint64 sinceCommentId, qint64 sinceFriendMomentId)
{
    // The third field here is since_friend_moment_id, while getMomentUnread sends since_moment_id;
    // the names are not interchangeable.
    Form data {
        { QStringLiteral("since_like_id"), sinceLikeId },
        { QStringLiteral("since_comment_id"), sinceCommentId },
        { QStringLiteral("since_friend_moment_id"), sinceFriendMomentId },
    };
    // The flags are ignoreNotLogin and then showErrorMessage. Both are bool, so swapping them
    // would still compile.
    return Request::post(QStringLiteral("moment/unread/sync"), std::move(data), true, false);
}

QCoro::Task<ResponseMap> postMomentClearInteractionBadge()
{
    return Request::post(
        QStringLiteral("moment/unread/clear_interaction_badge"), Form {}, true, false);
}

} // namespace MomentApi
