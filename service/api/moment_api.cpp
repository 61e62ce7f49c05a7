// Moments: feeds of the signed-in user and their friends, single moments, publishing, likes and
// comments, and each user's read state of the likes and comments that concern them.
#include "service/api/service_api.h"
#include "service/local_service.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>

namespace ServiceApi {
namespace {

std::string s(const QString &v)
{
    return v.toStdString();
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

int positive(const QString &text, int fallback)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok && v > 0 ? v : fallback;
}

qint64 number(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

bool isFriend(ServiceStore &store, qint64 a, qint64 b)
{
    const ServiceFriendLink *link = store.findFriendLink(a, b);
    return link && link->isFriend;
}

// The author's privacy settings decide who else sees a moment: friends by the chosen rule and
// time range, strangers only the author's latest few when allowed.
bool visibleTo(ServiceStore &store, qint64 viewer, const ServiceMoment &m)
{
    if (m.userId == viewer)
        return true;
    const ServiceUser *author = store.user(m.userId);
    if (!author)
        return false;
    const ServiceMomentPrivacy &p = author->momentPrivacy;
    if (!isFriend(store, viewer, m.userId)) {
        if (!p.allowStrangers)
            return false;
        int newer = 0;
        for (const auto &other : store.moments())
            newer += other->userId == m.userId && other->id > m.id ? 1 : 0;
        return newer < p.strangerLimit;
    }
    if (p.whoCanSee == u"only_me")
        return false;
    if (p.whoCanSee == u"allow_list" && !p.allowUserIds.contains(viewer))
        return false;
    if (p.whoCanSee == u"deny_list" && p.denyUserIds.contains(viewer))
        return false;
    const int days = p.friendViewRange == u"3d" ? 3
        : p.friendViewRange == u"1m"            ? 30
        : p.friendViewRange == u"6m"            ? 182
                                                : 0;
    if (days > 0) {
        const QDateTime posted
            = QDateTime::fromString(m.time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (posted.isValid() && posted < QDateTime::currentDateTime().addDays(-days))
            return false;
    }
    return true;
}

// Feeds carry the viewer's own moments and those of friends that they may see.
bool inFeedOf(ServiceStore &store, qint64 viewer, const ServiceMoment &m)
{
    return m.userId == viewer || (isFriend(store, viewer, m.userId) && visibleTo(store, viewer, m));
}

QString nameOf(ServiceStore &store, qint64 userId)
{
    const ServiceUser *u = store.user(userId);
    return u ? u->name : QString();
}

// The service's own files go out as full addresses, as a file host would give them.
QString address(ServiceContext &ctx, const QString &path)
{
    if (!path.startsWith(u'/'))
        return path;
    return ctx.service.baseUrl().toString(QUrl::RemovePath) + path;
}

ServiceJson record(ServiceContext &ctx, const ServiceMoment &m)
{
    ServiceStore &store = ctx.store;
    const ServiceUser *author = store.user(m.userId);
    ServiceJson images = ServiceJson::array();
    for (const QString &image : m.images)
        images.push_back(s(address(ctx, image)));
    ServiceJson likers = ServiceJson::array();
    bool liked = false;
    for (const ServiceMoment::Like &like : m.likes) {
        liked = liked || like.userId == ctx.user->id;
        likers.push_back({ { "id", like.id }, { "user_id", like.userId },
            { "userDataId", s(QString::number(like.userId)) },
            { "name", s(nameOf(store, like.userId)) } });
    }
    ServiceJson comments = ServiceJson::array();
    for (const ServiceMoment::Comment &c : m.comments) {
        ServiceJson item = ServiceJson::object();
        item["id"] = c.id;
        item["user_id"] = c.userId;
        item["user"] = { { "name", s(nameOf(store, c.userId)) } };
        item["reply_user_id"] = c.replyUserId ? ServiceJson(c.replyUserId) : ServiceJson("");
        item["reply_user"] = c.replyUserId
            ? ServiceJson { { "name", s(nameOf(store, c.replyUserId)) } }
            : ServiceJson::object();
        item["content"] = s(c.content);
        item["created_at"] = s(c.time);
        comments.push_back(std::move(item));
    }
    ServiceJson item = ServiceJson::object();
    item["id"] = m.id;
    item["user_id"] = m.userId;
    item["name"] = author ? s(author->name) : "";
    item["avatar"] = author ? s(author->avatar) : "";
    item["user"] = { { "user_id", m.userId }, { "name", author ? s(author->name) : "" },
        { "avatar", author ? s(author->avatar) : "" } };
    item["content"] = s(m.content);
    item["images"] = std::move(images);
    item["video"] = s(address(ctx, m.video));
    item["created_at"] = s(m.time);
    item["is_liked"] = liked;
    item["like_count"] = m.likes.size();
    item["comment_num"] = m.comments.size();
    item["like_users"] = std::move(likers);
    item["comments"] = std::move(comments);
    return item;
}

ServiceReply noSuchMoment()
{
    return ServiceReply::error(404, QStringLiteral("Moment does not exist"));
}

// The moment a route's {id} names, when the signed-in user may see it.
ServiceMoment *shownMoment(ServiceContext &ctx, const QString &idText)
{
    ServiceMoment *m = ctx.store.moment(number(idText));
    return m && visibleTo(ctx.store, ctx.user->id, *m) ? m : nullptr;
}

ServiceReply list(ServiceContext &ctx)
{
    const QString userText = ctx.request.param(QStringLiteral("user_id"));
    bool byUser = false;
    const qint64 userId = userText.toLongLong(&byUser);
    const int page = positive(ctx.request.param(QStringLiteral("page")), 1);
    const int pageSize = positive(ctx.request.param(QStringLiteral("pagesize")), 10);

    QList<const ServiceMoment *> matching;
    const auto &all = ctx.store.moments();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const ServiceMoment &m = **it;
        if (byUser ? m.userId == userId && visibleTo(ctx.store, ctx.user->id, m)
                   : inFeedOf(ctx.store, ctx.user->id, m))
            matching.append(&m);
    }
    ServiceJson items = ServiceJson::array();
    for (qsizetype i = qsizetype(page - 1) * pageSize;
         i < matching.size() && i < qsizetype(page) * pageSize; ++i)
        items.push_back(record(ctx, *matching.at(i)));
    ServiceJson body = ServiceJson::object();
    body["status"] = "success";
    body["code"] = 200;
    body["message"] = "success";
    body["data"] = std::move(items);
    body["meta"] = { { "current_page", page },
        { "last_page", std::max<qsizetype>(1, (matching.size() + pageSize - 1) / pageSize) },
        { "total", matching.size() } };
    return ServiceReply::json(200, body);
}

ServiceReply detail(ServiceContext &ctx)
{
    const ServiceMoment *m = shownMoment(ctx, ctx.arg(QStringLiteral("id")));
    return m ? ServiceReply::ok(record(ctx, *m)) : noSuchMoment();
}

ServiceReply publish(ServiceContext &ctx)
{
    ServiceMoment m;
    m.userId = ctx.user->id;
    m.content = ctx.request.field(QStringLiteral("content")).trimmed();
    m.video = ctx.request.field(QStringLiteral("video")).trimmed();
    const QString imagesText = ctx.request.field(QStringLiteral("images")).trimmed();
    if (!imagesText.isEmpty()) {
        const ServiceJson images = ServiceJson::parse(imagesText.toStdString(), nullptr, false);
        if (!images.is_array())
            return ServiceReply::error(422, QStringLiteral("Invalid images"));
        for (const ServiceJson &image : images) {
            if (!image.is_string() || image.get<std::string>().empty())
                return ServiceReply::error(422, QStringLiteral("Invalid images"));
            m.images << QString::fromStdString(image.get<std::string>());
        }
    }
    if (m.images.size() > 9)
        return ServiceReply::error(422, QStringLiteral("At most 9 images"));
    if (m.content.isEmpty() && m.images.isEmpty() && m.video.isEmpty())
        return ServiceReply::error(422, QStringLiteral("Please enter content"));
    m.time = now();
    const ServiceMoment &stored = ctx.store.addMoment(std::move(m));
    return ServiceReply::ok(record(ctx, stored));
}

ServiceReply comment(ServiceContext &ctx)
{
    ServiceMoment *m = shownMoment(ctx, ctx.request.field(QStringLiteral("moment_id")));
    if (!m)
        return noSuchMoment();
    const QString content = ctx.request.field(QStringLiteral("content")).trimmed();
    if (content.isEmpty())
        return ServiceReply::error(422, QStringLiteral("Please enter content"));
    ServiceMoment::Comment c;
    c.replyCommentId = number(ctx.request.field(QStringLiteral("reply_comment_id")));
    if (c.replyCommentId > 0) {
        const auto replied = std::find_if(m->comments.cbegin(), m->comments.cend(),
            [&](const ServiceMoment::Comment &o) { return o.id == c.replyCommentId; });
        if (replied == m->comments.cend())
            return ServiceReply::error(404, QStringLiteral("Comment does not exist"));
        c.replyUserId = replied->userId;
    }
    c.id = ctx.store.nextMomentCommentId();
    c.userId = ctx.user->id;
    c.content = content;
    c.time = now();
    m->comments.append(c);
    return ServiceReply::ok({ { "id", c.id } });
}

ServiceReply removeMoment(ServiceContext &ctx)
{
    const ServiceMoment *m = ctx.store.moment(number(ctx.arg(QStringLiteral("id"))));
    if (!m)
        return noSuchMoment();
    if (m->userId != ctx.user->id)
        return ServiceReply::error(403, QStringLiteral("No permission"));
    ctx.store.removeMoment(m->id);
    return ServiceReply::ok();
}

ServiceReply removeComment(ServiceContext &ctx)
{
    const qint64 id = number(ctx.arg(QStringLiteral("id")));
    for (const auto &m : ctx.store.moments()) {
        for (qsizetype i = 0; i < m->comments.size(); ++i) {
            if (m->comments.at(i).id != id)
                continue;
            if (m->comments.at(i).userId != ctx.user->id && m->userId != ctx.user->id)
                return ServiceReply::error(403, QStringLiteral("No permission"));
            m->comments.removeAt(i);
            return ServiceReply::ok();
        }
    }
    return ServiceReply::error(404, QStringLiteral("Comment does not exist"));
}

ServiceReply toggleLike(ServiceContext &ctx)
{
    ServiceMoment *m = shownMoment(ctx, ctx.arg(QStringLiteral("id")));
    if (!m)
        return noSuchMoment();
    const qsizetype before = m->likes.size();
    m->likes.removeIf([&](const ServiceMoment::Like &l) { return l.userId == ctx.user->id; });
    const bool liked = m->likes.size() == before;
    if (liked)
        m->likes.append({ ctx.store.nextMomentLikeId(), ctx.user->id, now() });
    return ServiceReply::ok({ { "is_liked", liked }, { "like_count", m->likes.size() } });
}

// --- the read state of interactions -------------------------------------------------------------

// A like or comment by someone else on the user's moment, or a reply to the user's comment.
struct Interaction {
    bool like = false;
    qint64 id = 0;
    const ServiceMoment *moment = nullptr;
    qint64 actor = 0;
    QString content;
    QString time;
};

QList<Interaction> interactionsOf(ServiceStore &store, qint64 userId)
{
    QList<Interaction> out;
    for (const auto &m : store.moments()) {
        if (m->userId == userId) {
            for (const ServiceMoment::Like &l : m->likes)
                if (l.userId != userId)
                    out.append({ true, l.id, m.get(), l.userId, QString(), l.time });
        }
        for (const ServiceMoment::Comment &c : m->comments) {
            if (c.userId != userId && (m->userId == userId || c.replyUserId == userId))
                out.append({ false, c.id, m.get(), c.userId, c.content, c.time });
        }
    }
    return out;
}

struct Maxima {
    qint64 like = 0;
    qint64 comment = 0;
};

Maxima maximaOf(const QList<Interaction> &rows)
{
    Maxima m;
    for (const Interaction &r : rows)
        (r.like ? m.like : m.comment) = std::max(r.like ? m.like : m.comment, r.id);
    return m;
}

bool isUnread(const Interaction &r, qint64 sinceLike, qint64 sinceComment)
{
    return r.id > (r.like ? sinceLike : sinceComment);
}

// The newest friend moment in the user's feed.
const ServiceMoment *newestFriendMoment(ServiceStore &store, qint64 userId)
{
    const ServiceMoment *newest = nullptr;
    for (const auto &m : store.moments())
        if (m->userId != userId && inFeedOf(store, userId, *m) && (!newest || m->id > newest->id))
            newest = m.get();
    return newest;
}

ServiceJson readStateJson(const ServiceMomentReadState &st)
{
    return { { "since_like_id", st.sinceLikeId }, { "since_comment_id", st.sinceCommentId },
        { "since_friend_moment_id", st.sinceFriendMomentId },
        { "cursors_bootstrapped", st.bootstrapped } };
}

// A user seen for the first time starts with everything read, friends' moments included.
void bootstrap(ServiceContext &ctx, ServiceMomentReadState &st, qint64 like, qint64 comment,
    qint64 friendMoment)
{
    const ServiceMoment *anchor = newestFriendMoment(ctx.store, ctx.user->id);
    st.sinceLikeId = like;
    st.sinceCommentId = comment;
    st.sinceFriendMomentId = std::max(friendMoment, anchor ? anchor->id : 0);
    st.sheetLikeId = like;
    st.sheetCommentId = comment;
    st.bootstrapped = true;
}

// Watermarks only rise on the service.
void raise(ServiceMomentReadState &st, qint64 like, qint64 comment, qint64 friendMoment)
{
    st.sinceLikeId = std::max(st.sinceLikeId, like);
    st.sinceCommentId = std::max(st.sinceCommentId, comment);
    st.sinceFriendMomentId = std::max(st.sinceFriendMomentId, friendMoment);
}

ServiceReply unread(ServiceContext &ctx)
{
    const qint64 like = number(ctx.request.param(QStringLiteral("since_like_id")));
    const qint64 comment = number(ctx.request.param(QStringLiteral("since_comment_id")));
    const qint64 friendMoment = number(ctx.request.param(QStringLiteral("since_moment_id")));
    const bool cursorsReady = ctx.request.param(QStringLiteral("cursors_ready")) == u"1";
    ServiceMomentReadState &st = ctx.store.momentReadState(ctx.user->id);

    ServiceMomentReadState used { like, comment, friendMoment, false };
    const bool withState = cursorsReady || st.bootstrapped;
    if (withState) {
        if (st.bootstrapped)
            raise(st, like, comment, friendMoment);
        else
            bootstrap(ctx, st, like, comment, friendMoment);
        used = st;
    }
    const QList<Interaction> rows = interactionsOf(ctx.store, ctx.user->id);
    const Maxima max = maximaOf(rows);
    const qint64 count = std::count_if(rows.cbegin(), rows.cend(),
        [&](const Interaction &r) { return isUnread(r, used.sinceLikeId, used.sinceCommentId); });
    const ServiceMoment *anchor = newestFriendMoment(ctx.store, ctx.user->id);
    const bool friendNew = anchor && anchor->id > used.sinceFriendMomentId;

    ServiceJson data = ServiceJson::object();
    data["count"] = count;
    data["max_like_id"] = max.like;
    data["max_comment_id"] = max.comment;
    data["feed_anchor_moment_id"] = anchor ? anchor->id : 0;
    data["has_friend_new"] = friendNew;
    if (friendNew) {
        const ServiceUser *author = ctx.store.user(anchor->userId);
        data["latest_author"] = { { "userDataId", s(QString::number(anchor->userId)) },
            { "name", author ? s(author->name) : "" },
            { "avatar", author ? s(author->avatar) : "" } };
    } else {
        data["latest_author"] = ServiceJson::object();
    }
    if (withState)
        data["read_state"] = readStateJson(st);
    return ServiceReply::ok(data);
}

// The interactions the sheet has not shown yet, newest first; "sheet_read" marks them all read,
// in the sheet and for the badge. The feed counts its banner from this list, so a row the sheet
// showed once is never listed again; clearing the badge alone keeps the rows for the sheet.
ServiceReply unreadList(ServiceContext &ctx)
{
    const bool sheetRead = ctx.request.param(QStringLiteral("sheet_read")) == u"1";
    const int limit = std::min(positive(ctx.request.param(QStringLiteral("limit")), 20), 50);
    ServiceMomentReadState &st = ctx.store.momentReadState(ctx.user->id);
    const qint64 sinceLike = st.bootstrapped
        ? st.sheetLikeId
        : number(ctx.request.param(QStringLiteral("since_like_id")));
    const qint64 sinceComment = st.bootstrapped
        ? st.sheetCommentId
        : number(ctx.request.param(QStringLiteral("since_comment_id")));

    QList<Interaction> rows = interactionsOf(ctx.store, ctx.user->id);
    const Maxima max = maximaOf(rows);
    rows.removeIf([&](const Interaction &r) { return !isUnread(r, sinceLike, sinceComment); });
    std::stable_sort(rows.begin(), rows.end(), [](const Interaction &a, const Interaction &b) {
        return a.time == b.time ? a.id > b.id : a.time > b.time;
    });
    ServiceJson list = ServiceJson::array();
    for (qsizetype i = 0; i < rows.size() && i < limit; ++i) {
        const Interaction &r = rows.at(i);
        const ServiceUser *actor = ctx.store.user(r.actor);
        list.push_back({ { "kind", r.like ? "like" : "comment" }, { "ref_id", r.id },
            { "moment_id", r.moment->id }, { "actor_id", s(QString::number(r.actor)) },
            { "actor_name", actor ? s(actor->name) : "" },
            { "actor_avatar", actor ? s(actor->avatar) : "" }, { "content", s(r.content) },
            { "created_at", s(r.time) } });
    }
    if (sheetRead) {
        if (!st.bootstrapped)
            bootstrap(ctx, st, 0, 0, 0);
        raise(st, max.like, max.comment, 0);
        st.sheetLikeId = std::max(st.sheetLikeId, max.like);
        st.sheetCommentId = std::max(st.sheetCommentId, max.comment);
    }
    ServiceJson data = ServiceJson::object();
    data["list"] = std::move(list);
    data["has_more"] = rows.size() > limit;
    data["read_state"] = readStateJson(st);
    return ServiceReply::ok(data);
}

ServiceReply unreadSync(ServiceContext &ctx)
{
    const qint64 like = number(ctx.request.field(QStringLiteral("since_like_id")));
    const qint64 comment = number(ctx.request.field(QStringLiteral("since_comment_id")));
    const qint64 friendMoment = number(ctx.request.field(QStringLiteral("since_friend_moment_id")));
    ServiceMomentReadState &st = ctx.store.momentReadState(ctx.user->id);
    if (st.bootstrapped)
        raise(st, like, comment, friendMoment);
    else
        bootstrap(ctx, st, like, comment, friendMoment);
    return ServiceReply::ok({ { "read_state", readStateJson(st) } });
}

ServiceReply clearInteractionBadge(ServiceContext &ctx)
{
    const Maxima max = maximaOf(interactionsOf(ctx.store, ctx.user->id));
    ServiceMomentReadState &st = ctx.store.momentReadState(ctx.user->id);
    if (!st.bootstrapped)
        bootstrap(ctx, st, 0, 0, 0);
    raise(st, max.like, max.comment, 0);
    return ServiceReply::ok({ { "read_state", readStateJson(st) } });
}

QList<qint64> idList(const QString &text)
{
    QList<qint64> ids;
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts))
        if (const qint64 id = number(part); id > 0 && !ids.contains(id))
            ids << id;
    return ids;
}

// The six settings, as the privacy page saves them.
ServiceReply savePrivacy(ServiceContext &ctx)
{
    static const QStringList who { "friends", "only_me", "allow_list", "deny_list" };
    static const QStringList range { "all", "3d", "1m", "6m" };
    ServiceMomentPrivacy p;
    p.whoCanSee = ctx.request.field(QStringLiteral("who_can_see"));
    p.friendViewRange = ctx.request.field(QStringLiteral("friend_view_range"));
    if (!who.contains(p.whoCanSee) || !range.contains(p.friendViewRange))
        return ServiceReply::error(422, QStringLiteral("Invalid privacy settings"));
    p.allowStrangers = ctx.request.field(QStringLiteral("allow_strangers")) == u"1";
    p.strangerLimit = int(
        std::clamp<qint64>(number(ctx.request.field(QStringLiteral("stranger_limit"))), 1, 50));
    p.allowUserIds = idList(ctx.request.field(QStringLiteral("allow_user_ids")));
    p.denyUserIds = idList(ctx.request.field(QStringLiteral("deny_user_ids")));
    ctx.user->momentPrivacy = p;
    return ServiceReply::ok();
}

} // namespace

void registerMoment(ServiceRouter &router)
{
    router.add(
        "POST", QStringLiteral("user/moment_privacy"), ServiceRouter::Access::User, savePrivacy);
    using A = ServiceRouter::Access;
    router.add("GET", QStringLiteral("moment/list"), A::User, list);
    router.add("GET", QStringLiteral("moment/detail/{id}"), A::User, detail);
    router.add("POST", QStringLiteral("moment/publish"), A::User, publish);
    router.add("POST", QStringLiteral("moment/comment"), A::User, comment);
    router.add("DELETE", QStringLiteral("moment/comment/{id}"), A::User, removeComment);
    router.add("DELETE", QStringLiteral("moment/{id}"), A::User, removeMoment);
    router.add("PUT", QStringLiteral("moment/like/{id}"), A::User, toggleLike);
    router.add("GET", QStringLiteral("moment/unread"), A::User, unread);
    router.add("GET", QStringLiteral("moment/unread/list"), A::User, unreadList);
    router.add("POST", QStringLiteral("moment/unread/sync"), A::User, unreadSync);
    router.add("POST", QStringLiteral("moment/unread/clear_interaction_badge"), A::User,
        clearInteractionBadge);
}

} // namespace ServiceApi
