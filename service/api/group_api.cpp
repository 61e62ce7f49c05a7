// Groups: details, simple info and members, creating, inviting, joining, removing members,
// muting a member, the administrator role, the group's name, logo and switches, the member's own
// title, nickname and nickname display, dissolving and leaving. Only editors (creator or
// administrator) manage; each change of the group tells the members with a group tip over the
// socket.
#include "service/api/service_api.h"
#include "service/local_service.h"
#include "service/socket_server.h"

#include <QStringList>

namespace ServiceApi {
namespace {

std::string s(const QString &v)
{
    return v.toStdString();
}

// Sent with 403 when the caller is outside the group, and with 404 when the member that the caller
// names is.
const QString notMember = QStringLiteral("你不是此群聊成员");
const QString noGroup = QStringLiteral("未找到相关群");
const QString noRight = QStringLiteral("你没有权限执行此操作");
const QString dissolved = QStringLiteral("此群已解散");

// Every value of a field, from the query or the form, in order and without repeats.
QStringList values(const ServiceRequest &r, const QString &name)
{
    // Query values come before form values. With 3 and 5 in the query and 5 and 7 in the form, the
    // result is 3, 5, 7.
    QStringList all = r.query.allQueryItemValues(name, QUrl::FullyDecoded);
    all += r.fieldValues(name);
    QStringList out;
    for (const QString &v : std::as_const(all)) {
        if (!out.contains(v))
            out.append(v);
    }
    return out;
}

// The nickname in the group wins over the account's name. The result is empty when the account
// cannot be found, so callers need no null check.
QString nameIn(ServiceStore &store, const ServiceGroup::Member &m)
{
    if (!m.nick.isEmpty())
        return m.nick;
    const ServiceUser *u = store.user(m.userId);
    return u ? u->name : QString();
}

// The account's name even where a group nickname is set; groupMembers() searches both, and
// invite() uses it for people who have just come in.
QString userName(ServiceStore &store, qint64 id)
{
    const ServiceUser *u = store.user(id);
    return u ? u->name : QString();
}

// The text keeps placeholders such as %name%, and nothing here fills them in. Each placeholder
// needs a key of the same name in params, so change the two together.
ServiceJson tip(const QString &text, const ServiceJson &params)
{
    ServiceJson t = ServiceJson::object();
    t["text"] = s(text);
    t["params"] = params;
    return t;
}

// The named users that exist, in the order given; unknown ids and repeats are skipped.
QList<qint64> knownUsers(ServiceStore &store, const QStringList &ids)
{
    QList<qint64> out;
    for (const QString &text : ids) {
        bool ok = false;
        const qint64 id = text.toLongLong(&ok);
        // ok is tested first because toLongLong() gives 0 for text that is not a number.
        if (ok && store.user(id) && !out.contains(id))
            out.append(id);
    }
    return out;
}

// The group of a member who may see it; else the reply to send instead.
struct Access {
    // Set only when refused is empty. Callers must return the refusal before they touch the group,
    // since the pointer is null in that case.
    ServiceGroup *group = nullptr;
    std::optional<ServiceReply> refused;
};

// The checks run from the widest to the narrowest: the group exists, the user belongs to it, it is
// not dissolved and, if asked for, the user is an editor. The first that fails decides the reply,
// so an outsider hears "not a member" even of a dissolved group.
Access memberOf(ServiceContext &ctx, const QString &groupId, bool editor = false)
{
    ServiceGroup *g = ctx.store.group(groupId);
    if (!g)
        return { nullptr, ServiceReply::error(404, noGroup) };
    if (!g->member(ctx.user->id))
        return { nullptr, ServiceReply::error(403, notMember) };
    if (g->isStop)
        return { nullptr, ServiceReply::error(403, dissolved) };
    if (editor && !g->isEditor(ctx.user->id))
        return { nullptr, ServiceReply::error(403, noRight) };
    return { g, std::nullopt };
}

ServiceJson memberMap(ServiceContext &ctx, const ServiceGroup &g, const ServiceGroup::Member &m)
{
    // May be null; the entry is still made, with an empty avatar and username.
    const ServiceUser *u = ctx.store.user(m.userId);
    ServiceJson e = ServiceJson::object();
    e["user_id"] = s(QString::number(m.userId));
    e["name"] = s(nameIn(ctx.store, m));
    e["avatar"] = s(u ? u->avatar : QString());
    e["username"] = s(u ? u->username : QString());
    e["is_creator"] = m.userId == g.creator;
    e["is_admin"] = m.isAdmin;
    e["stop_chat"] = m.stopChat;
    // The creator acts on administrators too; an administrator only on plain members.
    e["can_set_admin"] = ctx.user->id == g.creator && m.userId != g.creator;
    // The switch of the whole group, repeated in each entry; it says nothing about this one
    // member.
    e["can_add_friend"] = g.canAddFriend;
    return e;
}

// Does its own checks because memberOf() refuses dissolved groups: members can still open the
// details of one and see is_stop.
ServiceReply groupInfo(ServiceContext &ctx)
{
    ServiceGroup *g = ctx.store.group(ctx.arg(QStringLiteral("group_id")));
    if (!g)
        return ServiceReply::error(404, noGroup);
    const ServiceGroup::Member *me = g->member(ctx.user->id);
    if (!me)
        return ServiceReply::error(403, notMember);
    ServiceJson members = ServiceJson::array();
    for (const ServiceGroup::Member &m : g->members) {
        // Only the first 20 members are sent, while member_count gives the full number. For a
        // group of 35 the reply has 20 entries and a count of 35; groupMembers() pages through
        // them all.
        if (members.size() >= 20)
            break;
        members.push_back(memberMap(ctx, *g, m));
    }
    ServiceJson d = ServiceJson::object();
    d["group_id"] = s(g->id);
    // The member's own title for the group, set through ownText(), hides the common one from that
    // member only.
    d["title"] = s(me->title.isEmpty() ? g->title : me->title);
    d["avatar"] = s(g->logo);
    d["member_count"] = g->members.size();
    d["max_member_count"] = g->maxMemberCount;
    d["members"] = members;
    d["nick"] = s(me->nick);
    d["show_nick"] = me->showNick;
    d["remind"] = me->remind;
    d["is_top"] = me->isTop;
    d["is_creator"] = g->creator == ctx.user->id;
    d["is_admin"] = me->isAdmin;
    d["allow_invite"] = g->allowInvite;
    d["need_validate"] = g->needValidate;
    d["can_add_friend"] = g->canAddFriend;
    // Mutes the group as a whole; the stop_chat inside each member entry is that member's own
    // mute.
    d["stop_chat"] = g->stopChat;
    d["is_stop"] = g->isStop;
    return ServiceReply::ok(d);
}

// Needs no membership, so a user can look at a group before joining it. It gives the common title,
// no member list, and reports a dissolved group through status instead of refusing.
ServiceReply simpleInfo(ServiceContext &ctx)
{
    const ServiceGroup *g = ctx.store.group(ctx.arg(QStringLiteral("group_id")));
    if (!g)
        return ServiceReply::error(404, noGroup);
    ServiceJson d = ServiceJson::object();
    d["id"] = s(g->id);
    d["title"] = s(g->title);
    d["avatar"] = s(g->logo);
    d["member_count"] = g->members.size();
    d["max_member_count"] = g->maxMemberCount;
    d["status"] = g->isStop ? 1 : 0;
    return ServiceReply::ok(d);
}

// One page of members whose group name or user name contains `keyword` (any case).
ServiceReply groupMembers(ServiceContext &ctx)
{
    const Access a = memberOf(ctx, ctx.request.param(QStringLiteral("group_id")));
    if (a.refused)
        return *a.refused;
    const QString keyword = ctx.request.param(QStringLiteral("keyword"));
    // toInt() gives 0 for a missing or unreadable number, and qMax turns that and negative pages
    // into page 1.
    const int page = qMax(1, ctx.request.param(QStringLiteral("page")).toInt());
    int pageSize = ctx.request.param(QStringLiteral("pagesize")).toInt();
    // A missing, zero or negative size becomes 40 and a large one is cut: 25 stays 25, 500 becomes
    // 100. It is above zero from here on, which the division for last_page needs.
    pageSize = pageSize <= 0 ? 40 : qMin(pageSize, 100);
    // Holds pointers into the group's member list, so that list must not change before the page
    // has been built.
    QList<const ServiceGroup::Member *> found;
    for (const ServiceGroup::Member &m : a.group->members) {
        // An empty keyword is contained in every name, so a request without one lists all members.
        if (nameIn(ctx.store, m).contains(keyword, Qt::CaseInsensitive)
            || userName(ctx.store, m.userId).contains(keyword, Qt::CaseInsensitive))
            found.append(&m);
    }
    const int total = int(found.size());
    ServiceJson list = ServiceJson::array();
    // With 95 matches and 40 per page, page 3 runs from index 80 to 94. Page 4 would start at 120,
    // past the bound of 95, and gives an empty list instead of an error.
    for (int i = (page - 1) * pageSize; i < qMin(total, page * pageSize); ++i)
        list.push_back(memberMap(ctx, *a.group, *found.at(i)));
    ServiceJson meta = ServiceJson::object();
    meta["current_page"] = page;
    // Division rounded up: (95 + 39) / 40 is 3. With no matches it is 39 / 40, which is 0, and
    // qMax makes it 1 so that page 1 always exists.
    meta["last_page"] = qMax(1, (total + pageSize - 1) / pageSize);
    meta["per_page"] = pageSize;
    meta["total"] = total;
    // Built by hand because meta has to stand beside data at the top level, while
    // ServiceReply::ok() is given the data alone.
    ServiceJson body = ServiceJson::object();
    body["status"] = "success";
    body["code"] = 200;
    body["message"] = "success";
    body["data"] = list;
    body["meta"] = meta;
    return ServiceReply::json(200, body);
}

ServiceReply createGroup(ServiceContext &ctx)
{
    const QString title = ctx.request.field(QStringLiteral("title"));
    // Trimming serves the test only; the title is stored with its spaces.
    if (title.trimmed().isEmpty())
        return ServiceReply::error(422, QStringLiteral("请输入群聊名称"));
    // size() counts UTF-16 units, so an emoji outside the basic plane counts as two. Exactly 50 is
    // still accepted.
    if (title.size() > 50)
        return ServiceReply::error(422, QStringLiteral("群聊名称不能超过50个字符"));
    ServiceGroup made;
    made.title = title;
    made.creator = ctx.user->id;
    // The creator goes in first and is skipped if the form names them again: creator 1 with
    // members 2, 1, 2 gives a group of 1 and 2. Without this the creator would fail the membership
    // checks of their own group.
    QList<qint64> ids { ctx.user->id };
    for (const qint64 id : knownUsers(ctx.store, values(ctx.request, QStringLiteral("members")))) {
        if (!ids.contains(id))
            ids.append(id);
    }
    for (const qint64 id : ids) {
        ServiceGroup::Member m;
        m.userId = id;
        m.showNick = true;
        made.members.append(m);
    }
    // The group has been moved into the store, so only the returned reference may be used below;
    // the tip needs the id it carries.
    const ServiceGroup &g = ctx.store.addGroup(std::move(made));
    ServiceJson params = ServiceJson::object();
    params["name"] = s(ctx.user->name);
    ctx.service.socket().tellGroup(
        g.id, ctx.user->id, tip(QStringLiteral("%name% 创建了群聊"), params));
    ServiceJson d = ServiceJson::object();
    d["id"] = s(g.id);
    d["title"] = s(g.title);
    d["logo"] = s(g.logo);
    return ServiceReply::ok(d);
}

// Asks memberOf() for plain membership only, since allow_invite lets ordinary members invite too;
// the right is then checked separately.
ServiceReply invite(ServiceContext &ctx)
{
    const Access a = memberOf(ctx, ctx.request.param(QStringLiteral("group_id")));
    if (a.refused)
        return *a.refused;
    ServiceGroup &g = *a.group;
    if (!g.isEditor(ctx.user->id) && !g.allowInvite)
        return ServiceReply::error(403, noRight);
    QStringList names;
    for (const qint64 id : knownUsers(ctx.store, values(ctx.request, QStringLiteral("members")))) {
        // People already in the group are passed over, so inviting them again neither duplicates
        // them nor names them in the tip.
        if (g.member(id))
            continue;
        if (g.members.size() >= g.maxMemberCount)
            return ServiceReply::error(422, QStringLiteral("群成员已满"));
        ServiceGroup::Member m;
        m.userId = id;
        m.showNick = true;
        g.members.append(m);
        names.append(userName(ctx.store, id));
    }
    // When everyone named was already a member or unknown, nothing has changed: the reply is still
    // a success, but no tip goes out.
    if (!names.isEmpty()) {
        ServiceJson params = ServiceJson::object();
        params["name"] = s(ctx.user->name);
        params["members"] = s(names.join(QStringLiteral("、")));
        ctx.service.socket().tellGroup(
            g.id, ctx.user->id, tip(QStringLiteral("%name% 邀请了 %members% 加入群聊"), params));
    }
    return ServiceReply::ok();
}

// Cannot use memberOf(), because the caller is normally not a member yet; it repeats the checks
// for a missing and a dissolved group.
ServiceReply join(ServiceContext &ctx)
{
    ServiceGroup *g = ctx.store.group(ctx.arg(QStringLiteral("group_id")));
    if (!g)
        return ServiceReply::error(404, noGroup);
    if (g->isStop)
        return ServiceReply::error(403, dissolved);
    // Joining twice is a success without a second tip. This stands before the size check, so a
    // member of a full group is not told that it is full.
    if (g->member(ctx.user->id))
        return ServiceReply::ok();
    if (g->members.size() >= g->maxMemberCount)
        return ServiceReply::error(422, QStringLiteral("群成员已满"));
    ServiceGroup::Member m;
    m.userId = ctx.user->id;
    m.showNick = true;
    g->members.append(m);
    ServiceJson params = ServiceJson::object();
    params["name"] = s(ctx.user->name);
    ctx.service.socket().tellGroup(
        g->id, ctx.user->id, tip(QStringLiteral("%name% 加入了群聊"), params));
    return ServiceReply::ok();
}

// Whether `actor` may act on `target`: the creator on anyone else, an administrator on plain
// members only.
bool mayActOn(const ServiceGroup &g, qint64 actor, const ServiceGroup::Member &target)
{
    // Nobody may act on the creator or on themselves, whatever their role.
    if (target.userId == g.creator || target.userId == actor)
        return false;
    // Relies on the actor being an editor already: a plain member would pass here against another
    // plain member. Callers therefore get the group from memberOf() with its editor check switched
    // on.
    return actor == g.creator || !target.isAdmin;
}

ServiceReply removeMembers(ServiceContext &ctx)
{
    const Access a = memberOf(ctx, ctx.request.param(QStringLiteral("group_id")), true);
    if (a.refused)
        return *a.refused;
    ServiceGroup &g = *a.group;
    const QList<qint64> ids = knownUsers(ctx.store, values(ctx.request, QStringLiteral("members")));
    // All or nothing: one member out of reach refuses the whole request.
    for (const qint64 id : ids) {
        const ServiceGroup::Member *m = g.member(id);
        // Users who are not in the group do not count as out of reach; they are ignored here and
        // again in the removal below.
        if (m && !mayActOn(g, ctx.user->id, *m))
            return ServiceReply::error(403, noRight);
    }
    QStringList names;
    QList<qint64> removed;
    for (const qint64 id : ids) {
        for (qsizetype i = 0; i < g.members.size(); ++i) {
            if (g.members.at(i).userId == id) {
                // The name has to be read before removeAt(), because a group nickname disappears
                // with its member entry.
                names.append(nameIn(ctx.store, g.members.at(i)));
                g.members.removeAt(i);
                removed.append(id);
                // Leaves the inner loop at once, since the removal has shifted the later indexes;
                // a member is expected in the list only once.
                break;
            }
        }
    }
    if (!removed.isEmpty()) {
        ServiceJson params = ServiceJson::object();
        params["name"] = s(ctx.user->name);
        params["members"] = s(names.join(QStringLiteral("、")));
        // The removed ids are handed over separately because the group's member list no longer
        // holds them.
        ctx.service.socket().tellGroup(g.id, ctx.user->id,
            tip(QStringLiteral("%name% 将 %members% 移出了群聊"), params), removed);
    }
    return ServiceReply::ok();
}

ServiceReply memberStopChat(ServiceContext &ctx)
{
    // The group's id arrives as "id" in this request, not as "group_id" as in the removal and
    // administrator requests.
    const Access a = memberOf(ctx, ctx.request.param(QStringLiteral("id")), true);
    if (a.refused)
        return *a.refused;
    ServiceGroup &g = *a.group;
    // A user id that is not a number turns into 0, which is then looked up like any other id.
    ServiceGroup::Member *m = g.member(ctx.request.param(QStringLiteral("user_id")).toLongLong());
    if (!m)
        return ServiceReply::error(404, notMember);
    const QString value = ctx.request.param(QStringLiteral("value"));
    if (value != QLatin1String("true") && value != QLatin1String("false"))
        return ServiceReply::error(400, QStringLiteral("Operation error occurred"));
    // Even an editor is limited here: an administrator cannot mute another administrator, while
    // the creator can.
    if (!mayActOn(g, ctx.user->id, *m))
        return ServiceReply::error(403, noRight);
    // The value was checked above to be one of the two words, so anything other than "true" means
    // "false" here.
    m->stopChat = value == QLatin1String("true");
    ServiceJson params = ServiceJson::object();
    params["name"] = s(ctx.user->name);
    params["member"] = s(nameIn(ctx.store, *m));
    ctx.service.socket().tellGroup(g.id, ctx.user->id,
        tip(m->stopChat ? QStringLiteral("%name% 将 %member% 禁言")
                        : QStringLiteral("%name% 解除了 %member% 的禁言"),
            params));
    return ServiceReply::ok();
}

// Only the creator gives or takes the administrator role.
ServiceReply setAdmin(ServiceContext &ctx, bool admin)
{
    // The editor check is left out because the creator check below is stricter.
    const Access a = memberOf(ctx, ctx.request.param(QStringLiteral("group_id")));
    if (a.refused)
        return *a.refused;
    ServiceGroup &g = *a.group;
    if (g.creator != ctx.user->id)
        return ServiceReply::error(403, noRight);
    ServiceGroup::Member *m = g.member(ctx.request.param(QStringLiteral("user_id")).toLongLong());
    if (!m)
        return ServiceReply::error(404, notMember);
    // The creator's rights come from g.creator and not from this flag, so the creator is neither
    // given nor stripped of the role.
    if (m->userId == g.creator)
        return ServiceReply::error(403, noRight);
    // Giving a role that is already held, or taking one that is not, succeeds without a tip.
    if (m->isAdmin == admin)
        return ServiceReply::ok();
    m->isAdmin = admin;
    ServiceJson params = ServiceJson::object();
    params["name"] = s(ctx.user->name);
    params["member"] = s(nameIn(ctx.store, *m));
    ctx.service.socket().tellGroup(g.id, ctx.user->id,
        tip(admin ? QStringLiteral("%name% 将 %member% 设为管理员")
                  : QStringLiteral("%name% 取消了 %member% 的管理员"),
            params));
    return ServiceReply::ok();
}

// The params for a tip whose text needs %name%; callers add further keys such as "value" for
// longer sentences.
ServiceJson byName(const QString &name)
{
    ServiceJson params = ServiceJson::object();
    params["name"] = s(name);
    return params;
}

// A form value that must be "true" or "false".
std::optional<bool> truthOf(const ServiceRequest &r)
{
    // Only the exact lower-case words count. "True", "1" or a missing value gives an empty result,
    // which the callers answer with 400; that keeps a malformed request from being taken as
    // "false".
    const QString value = r.param(QStringLiteral("value"));
    if (value == QLatin1String("true"))
        return true;
    if (value == QLatin1String("false"))
        return false;
    return std::nullopt;
}

ServiceReply rename(ServiceContext &ctx)
{
    const Access a = memberOf(ctx, ctx.request.param(QStringLiteral("id")), true);
    if (a.refused)
        return *a.refused;
    const QString title = ctx.request.param(QStringLiteral("title"));
    if (title.trimmed().isEmpty())
        return ServiceReply::error(422, QStringLiteral("请输入群聊名称"));
    if (title.size() > 50)
        return ServiceReply::error(422, QStringLiteral("群聊名称不能超过50个字符"));
    // Changes the common title only. Members who set a title of their own keep seeing theirs in
    // groupInfo().
    a.group->title = title;
    ServiceJson params = byName(ctx.user->name);
    params["value"] = s(title);
    ctx.service.socket().tellGroup(
        a.group->id, ctx.user->id, tip(QStringLiteral("%name% 修改群聊名称为 %value%"), params));
    return ServiceReply::ok();
}

// The member's own title of the group, or nickname in it; only the member sees the title, so
// neither is told to the others. An empty text clears it.
ServiceReply ownText(ServiceContext &ctx, QString ServiceGroup::Member::*field)
{
    const Access a = memberOf(ctx, ctx.request.param(QStringLiteral("id")));
    if (a.refused)
        return *a.refused;
    const QString text = ctx.request.param(QStringLiteral("title"));
    if (text.size() > 50)
        return ServiceReply::error(422, QStringLiteral("修改失败，请稍候再试"));
    // member() cannot be null here, as memberOf() has just found the caller in the group. The text
    // is stored untrimmed, so a single space counts as set and does not clear the field.
    a.group->member(ctx.user->id)->*field = text;
    return ServiceReply::ok();
}

// A switch of the whole group, for editors; the members hear which one moved.
ServiceReply groupSetting(ServiceContext &ctx, bool ServiceGroup::*field, const char *sentence)
{
    const Access a = memberOf(ctx, ctx.request.param(QStringLiteral("id")), true);
    if (a.refused)
        return *a.refused;
    const std::optional<bool> value = truthOf(ctx.request);
    if (!value)
        return ServiceReply::error(400, QStringLiteral("Operation error occurred"));
    // A switch already in the wanted position is left alone, and the members hear nothing.
    if (a.group->*field == *value)
        return ServiceReply::ok();
    a.group->*field = *value;
    ServiceJson params = byName(ctx.user->name);
    params["value"] = *value ? "开启" : "关闭";
    // The sentence is a plain char string with Chinese text, hence the explicit fromUtf8().
    ctx.service.socket().tellGroup(
        a.group->id, ctx.user->id, tip(QString::fromUtf8(sentence), params));
    return ServiceReply::ok();
}

// The member's own nickname display; told to nobody.
ServiceReply showNick(ServiceContext &ctx)
{
    const Access a = memberOf(ctx, ctx.request.param(QStringLiteral("id")));
    if (a.refused)
        return *a.refused;
    const std::optional<bool> value = truthOf(ctx.request);
    if (!value)
        return ServiceReply::error(400, QStringLiteral("Operation error occurred"));
    a.group->member(ctx.user->id)->showNick = *value;
    return ServiceReply::ok();
}

// Makes the same checks in the same order as memberOf() with the editor flag, but spelled out,
// because a member without the right gets a message of its own about the picture.
ServiceReply updateLogo(ServiceContext &ctx)
{
    ServiceGroup *g = ctx.store.group(ctx.arg(QStringLiteral("group_id")));
    if (!g)
        return ServiceReply::error(404, noGroup);
    if (!g->member(ctx.user->id))
        return ServiceReply::error(403, notMember);
    if (g->isStop)
        return ServiceReply::error(403, dissolved);
    if (!g->isEditor(ctx.user->id))
        return ServiceReply::error(403, QStringLiteral("你没有修改群头像的权限"));
    const FormFile *part = ctx.request.file(QStringLiteral("file"));
    if (!part || part->data.isEmpty())
        return ServiceReply::error(422, QStringLiteral("修改失败，请稍候再试"));
    ServiceFile file;
    QString name = part->fileName;
    // Keeps only the last part of the client's file name, with either kind of slash:
    // "C:\pics\a.png" becomes "C:/pics/a.png" and then "a.png". A name such as "pics/" leaves
    // nothing after the slash, so it falls back to "logo".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1);
    file.name = name.isEmpty() || name == QLatin1String("..") ? QStringLiteral("logo") : name;
    file.contentType
        = part->contentType.isEmpty() ? QByteArray("application/octet-stream") : part->contentType;
    file.data = part->data;
    file.owner = ctx.user->id;
    const ServiceFile &stored = ctx.store.addFile(std::move(file));
    // An absolute URL made from the service's base address and the path of the stored file; the
    // reply and later group details give this same text.
    g->logo = ctx.service.baseUrl().toString() + ServiceStore::filePath(stored);
    ctx.service.socket().tellGroup(
        g->id, ctx.user->id, tip(QStringLiteral("%name% 修改了群聊头像"), byName(ctx.user->name)));
    ServiceJson d = ServiceJson::object();
    d["file"] = s(g->logo);
    return ServiceReply::ok(d);
}

// The creator dissolves the group: it stays with its members, marked, and takes no more changes.
ServiceReply stopGroup(ServiceContext &ctx)
{
    // Since memberOf() refuses a dissolved group, dissolving it a second time is answered with 403
    // and sends no second tip.
    const Access a = memberOf(ctx, ctx.arg(QStringLiteral("group_id")));
    if (a.refused)
        return *a.refused;
    if (a.group->creator != ctx.user->id)
        return ServiceReply::error(403, noRight);
    // Nothing is deleted. From now on this flag makes memberOf(), join() and updateLogo() refuse,
    // while reading the details and leaving still work.
    a.group->isStop = true;
    // The creator's own chat goes with the group; the tip is for the others.
    ctx.service.socket().tellGroup(a.group->id, ctx.user->id,
        tip(QStringLiteral("%name% 解散了群聊"), byName(ctx.user->name)), {}, false);
    return ServiceReply::ok();
}

// Any member but the creator leaves; a dissolved group may still be left.
ServiceReply outGroup(ServiceContext &ctx)
{
    // Looks the group up itself because memberOf() would refuse a dissolved group, which members
    // must still be able to leave.
    ServiceGroup *g = ctx.store.group(ctx.arg(QStringLiteral("group_id")));
    if (!g)
        return ServiceReply::error(404, noGroup);
    if (!g->member(ctx.user->id))
        return ServiceReply::error(403, notMember);
    // Applies even after dissolving, so the creator stays in the member list for good.
    if (g->creator == ctx.user->id)
        return ServiceReply::error(403, noRight);
    for (qsizetype i = 0; i < g->members.size(); ++i) {
        if (g->members.at(i).userId == ctx.user->id) {
            g->members.removeAt(i);
            break;
        }
    }
    // Sent after the removal, so the one who left is no longer in the list. A dissolved group gets
    // no such tip.
    if (!g->isStop)
        ctx.service.socket().tellGroup(
            g->id, ctx.user->id, tip(QStringLiteral("%name% 退出了群聊"), byName(ctx.user->name)));
    return ServiceReply::ok();
}

} // namespace

void registerGroup(ServiceRouter &router)
{
    using A = ServiceRouter::Access;
    // The name in braces has to match what the handler passes to ctx.arg(); routes without one
    // take the group's id from the request's parameters.
    router.add("GET", QStringLiteral("chat/group/{group_id}"), A::User, groupInfo);
    router.add("GET", QStringLiteral("chat/group_simple_info/{group_id}"), A::User, simpleInfo);
    router.add("GET", QStringLiteral("chat/group_members"), A::User, groupMembers);
    router.add("POST", QStringLiteral("chat/create_group"), A::User, createGroup);
    router.add("POST", QStringLiteral("chat/invite_join_group"), A::User, invite);
    router.add("PUT", QStringLiteral("chat/join_group/{group_id}"), A::User, join);
    router.add("DELETE", QStringLiteral("chat/group_member"), A::User, removeMembers);
    router.add("POST", QStringLiteral("chat/member_stop_chat"), A::User, memberStopChat);
    // The router's handlers take only the context, so a small lambda supplies the extra argument;
    // the same is done below for the texts and the group switches.
    router.add("PUT", QStringLiteral("chat/set_group_admin"), A::User,
        [](ServiceContext &ctx) { return setAdmin(ctx, true); });
    router.add("PUT", QStringLiteral("chat/cancel_group_admin"), A::User,
        [](ServiceContext &ctx) { return setAdmin(ctx, false); });
    router.add("POST", QStringLiteral("chat/update_group_name"), A::User, rename);
    router.add("POST", QStringLiteral("chat/title"), A::User,
        [](ServiceContext &ctx) { return ownText(ctx, &ServiceGroup::Member::title); });
    router.add("POST", QStringLiteral("chat/nick"), A::User,
        [](ServiceContext &ctx) { return ownText(ctx, &ServiceGroup::Member::nick); });
    router.add("POST", QStringLiteral("chat/can_add_friend"), A::User, [](ServiceContext &ctx) {
        return groupSetting(ctx, &ServiceGroup::canAddFriend, "%name% %value% 允许互加好友");
    });
    router.add("POST", QStringLiteral("chat/need_validate"), A::User, [](ServiceContext &ctx) {
        return groupSetting(ctx, &ServiceGroup::needValidate, "%name% %value% 进群验证");
    });
    // Mutes the whole group, unlike chat/member_stop_chat above, which mutes one member.
    router.add("POST", QStringLiteral("chat/stop_chat"), A::User, [](ServiceContext &ctx) {
        return groupSetting(ctx, &ServiceGroup::stopChat, "%name% %value% 禁止发言");
    });
    router.add("POST", QStringLiteral("chat/allow_invite"), A::User, [](ServiceContext &ctx) {
        return groupSetting(ctx, &ServiceGroup::allowInvite, "%name% %value% 允许邀请");
    });
    router.add("POST", QStringLiteral("chat/show_nick"), A::User, showNick);
    router.add("POST", QStringLiteral("chat/update_group_logo/{group_id}"), A::User, updateLogo);
    router.add("PUT", QStringLiteral("chat/stop_group/{group_id}"), A::User, stopGroup);
    router.add("PUT", QStringLiteral("chat/out_group/{group_id}"), A::User, outGroup);
}

} // namespace ServiceApi
