// Chats: group info of the signed-in member, the member's pin and reminder switches, the
// conversation and history sync and the chat file upload.
#include "service/api/service_api.h"
#include "service/local_service.h"

#include "service/service_crypto.h"

#include <QHash>

#include <algorithm>

namespace ServiceApi {
namespace {

std::string s(const QString &v)
{
    return v.toStdString();
}

// Answers with the group's own data mixed with the member's settings for it. A group that does not
// exist and one the user is not in get the same 404, so the answer does not tell them apart.
ServiceReply userGroup(ServiceContext &ctx)
{
    const ServiceGroup *group = ctx.store.group(ctx.arg(QStringLiteral("group_id")));
    const ServiceGroup::Member *me = group ? group->member(ctx.user->id) : nullptr;
    if (!me)
        return ServiceReply::error(404, QStringLiteral("Group does not exist"));
    ServiceJson data = ServiceJson::object();
    data["id"] = s(group->id);
    data["group_id"] = s(group->id);
    // The title the member gave the group wins over the group's own, which is used when theirs is
    // empty.
    data["title"] = s(me->title.isEmpty() ? group->title : me->title);
    data["logo"] = s(group->logo);
    data["is_top"] = me->isTop;
    data["remind"] = me->remind;
    data["show_nick"] = me->showNick;
    data["nick"] = s(me->nick);
    data["member_count"] = group->members.size();
    // What the open chat's composer and bubbles decide by.
    data["is_creator"] = group->creator == ctx.user->id;
    data["is_admin"] = me->isAdmin;
    data["stop_chat"] = group->stopChat;
    data["can_add_friend"] = group->canAddFriend;
    data["is_stop"] = group->isStop;
    return ServiceReply::ok(data);
}

// One page of the signed-in user's groups whose title contains `keyword` (any case; all for
// none), with `meta.last_page`. Pages count from 1; `pagesize` is kept within 1..100.
ServiceReply groupList(ServiceContext &ctx)
{
    const QString keyword = ctx.request.param(QStringLiteral("keyword"));
    int page = ctx.request.param(QStringLiteral("page")).toInt();
    int pageSize = ctx.request.param(QStringLiteral("pagesize")).toInt();
    // toInt() gives 0 for a missing or unreadable number, so such a page becomes page 1.
    page = qMax(1, page);
    // Zero or less means 40, and larger sizes are cut: 250 becomes 100. The size is therefore at
    // least 1, which the division below needs.
    pageSize = pageSize <= 0 ? 40 : qMin(pageSize, 100);
    QList<const ServiceGroup *> mine;
    for (const auto &g : ctx.store.groups()) {
        // The keyword is matched against the group's own title, not the member's title for it. An
        // empty keyword is contained in every title, which is how all groups are listed.
        if (g->member(ctx.user->id) && g->title.contains(keyword, Qt::CaseInsensitive))
            mine.append(g.get());
    }
    const int total = int(mine.size());
    // Rounds up: 85 groups at 40 a page give 124 / 40 = 3 pages. No groups would give 0, which is
    // raised to 1.
    const int lastPage = qMax(1, (total + pageSize - 1) / pageSize);
    ServiceJson list = ServiceJson::array();
    // Page 3 of those 85 groups runs from 80 up to min(85, 120) = 85, so it has five entries. A
    // page past the last starts beyond the end and gives an empty list.
    for (int i = (page - 1) * pageSize; i < qMin(total, page * pageSize); ++i) {
        const ServiceGroup *g = mine.at(i);
        ServiceJson e = ServiceJson::object();
        e["id"] = s(g->id);
        e["group_id"] = s(g->id);
        e["title"] = s(g->title);
        e["avatar"] = s(g->logo);
        e["is_creator"] = g->creator == ctx.user->id;
        const ServiceGroup::Member *me = g->member(ctx.user->id);
        e["is_admin"] = me && me->isAdmin;
        list.push_back(e);
    }
    ServiceJson meta = ServiceJson::object();
    meta["current_page"] = page;
    meta["last_page"] = lastPage;
    meta["per_page"] = pageSize;
    meta["total"] = total;
    // The body is put together by hand because `meta` stands beside `data`, not inside it.
    ServiceJson body = ServiceJson::object();
    body["status"] = "success";
    body["code"] = 200;
    body["message"] = "success";
    body["data"] = list;
    body["meta"] = meta;
    return ServiceReply::json(200, body);
}

// The member's own switch of a group: pinned, or reminded of new messages. The form carries the
// group as `id` and the new state as `value` ("true" or "false").
ServiceReply groupSwitch(ServiceContext &ctx, bool ServiceGroup::Member::*field)
{
    // `field` selects the switch, so pinning and reminding share the lookup and the checks. The
    // change is made in the caller's own member record, so other members keep theirs.
    ServiceGroup *group = ctx.store.group(ctx.request.field(QStringLiteral("id")));
    ServiceGroup::Member *me = group ? group->member(ctx.user->id) : nullptr;
    if (!me)
        return ServiceReply::error(404, QStringLiteral("Group does not exist"));
    const QString value = ctx.request.field(QStringLiteral("value"));
    // Only the two exact words are accepted; anything else is refused and leaves the switch as it
    // was, instead of counting as false.
    if (value != QLatin1String("true") && value != QLatin1String("false"))
        return ServiceReply::error(400, QStringLiteral("Operation error occurred"));
    me->*field = value == QLatin1String("true");
    return ServiceReply::ok();
}

// The last segment of a name as a client sent it; never a path.
QString lastSegment(const QString &name)
{
    QString n = name;
    // Backslashes are turned into slashes first, so one cut serves both kinds of path:
    // "C:\docs\a.pdf" gives "a.pdf". "docs/" leaves nothing and "x/.." leaves "..", and both
    // become "file".
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    n = n.section(QLatin1Char('/'), -1);
    if (n.isEmpty() || n == QLatin1String(".") || n == QLatin1String(".."))
        return QStringLiteral("file");
    return n;
}

// Stores a file for a chat and returns its URL; the message that refers to it is not made here.
ServiceReply upload(ServiceContext &ctx)
{
    const FormFile *part = ctx.request.file(QStringLiteral("file"));
    // Only a missing part is refused; unlike the avatar uploads, a file with no bytes is accepted.
    if (!part)
        return ServiceReply::error(400, QStringLiteral("Upload failed"));
    ServiceFile file;
    file.name = lastSegment(part->fileName);
    file.contentType
        = part->contentType.isEmpty() ? QByteArray("application/octet-stream") : part->contentType;
    file.data = part->data;
    file.owner = ctx.user->id;
    const ServiceFile &stored = ctx.store.addFile(std::move(file));
    ServiceJson data = ServiceJson::object();
    data["file"] = s(ctx.service.baseUrl().toString() + ServiceStore::filePath(stored));
    return ServiceReply::ok(data);
}

// The author's name and picture as the user set them. An unknown id gives empty texts, so both
// keys are present either way.
ServiceJson card(ServiceStore &store, qint64 userId)
{
    ServiceJson c = ServiceJson::object();
    const ServiceUser *u = store.user(userId);
    c["name"] = s(u ? u->name : QString());
    c["avatar"] = s(u ? u->avatar : QString());
    return c;
}

// The message's chat as the viewer sees it.
ServiceStore::ChatFace faceOf(ServiceStore &store, qint64 viewer, const ServiceMessage &m)
{
    // A direct chat is shown as the other person, so the viewer's own message takes the face of
    // its receiver. An empty groupId is what marks a message as direct.
    if (m.groupId.isEmpty())
        return store.userChatFace(viewer, m.from == viewer ? m.to : m.from);
    const ServiceGroup *g = store.group(m.groupId);
    // A message whose group is no longer found gets a default face instead of failing the whole
    // list.
    return g ? store.groupChatFace(viewer, *g) : ServiceStore::ChatFace {};
}

// 2 delivered or unread, 3 read: from the viewer's side.
int statusFor(const ServiceMessage &m, qint64 viewer)
{
    // If user 7 writes to user 9 and 9 reads it, both see 3. A message 7 sends to a group stays 2
    // for 7 whoever has read it, while a member who has read it sees 3.
    if (m.from == viewer)
        return m.groupId.isEmpty() && m.readBy.contains(m.to) ? 3 : 2;
    return m.readBy.contains(viewer) ? 3 : 2;
}

ServiceJson dataText(const ServiceJson &data, const char *key, const char *fallback)
{
    // The fallback is for a missing key only; a value that is present is passed on with its JSON
    // type unchanged.
    return data.contains(key) ? data[key] : ServiceJson(fallback);
}

// A message in the incoming shape, as the viewer receives it; a recalled one as its receipt.
ServiceJson historyEntry(ServiceStore &store, const ServiceMessage &m, qint64 viewer)
{
    ServiceJson e = ServiceJson::object();
    // Returns before any content is added, so a recalled message gives away only its uuid.
    if (m.recalled) {
        e["type"] = "response";
        e["uuid"] = s(m.uuid);
        e["data"] = "recall";
        return e;
    }
    const ServiceStore::ChatFace face = faceOf(store, viewer, m);
    e["id"] = m.id;
    e["uuid"] = s(m.uuid);
    e["type"] = dataText(m.data, "type", "text");
    e["data"] = dataText(m.data, "data", "");
    e["quote_id"] = dataText(m.data, "quote_id", "");
    e["time"] = s(m.time);
    e["status"] = statusFor(m, viewer);
    // An empty sender marks the viewer's own message; conversations() follows the same rule.
    e["send_user_id"] = m.from == viewer ? "" : s(QString::number(m.from));
    e["remind"] = face.remind;
    e["show_nick"] = face.showNick;
    if (m.groupId.isEmpty()) {
        e["group_id"] = "";
        e["user_id"] = s(QString::number(m.from == viewer ? m.to : m.from));
        if (m.from == viewer) {
            // An own message names the chat after the peer; its author card would rename it.
            e["name"] = s(face.name);
            e["avatar"] = s(face.avatar);
        } else {
            e["user"] = card(store, m.from);
            // In a direct chat the author's name is also the chat's name, so the viewer's name for
            // the peer replaces the one from the card. The picture stays the card's.
            e["user"]["name"] = s(face.name);
        }
    } else {
        // In a group the author keeps their own name, and the chat's name and picture go into
        // `group`.
        e["user"] = card(store, m.from);
        e["group_id"] = s(m.groupId);
        e["user_id"] = "";
        ServiceJson group = ServiceJson::object();
        group["name"] = s(face.name);
        group["avatar"] = s(face.avatar);
        e["group"] = group;
    }
    return e;
}

// Builds the chat list from the messages in one pass, gathering the latest message and the unread
// count of each chat, then turns each chat into an entry. A chat whose messages are all recalled
// does not appear.
QList<ServiceJson> conversations(ServiceStore &store, qint64 viewer)
{
    struct Chat {
        const ServiceMessage *latest = nullptr;
        int unread = 0;
    };
    QHash<QString, Chat> chats;
    // QHash keeps no order, so the keys are also listed here by the first message seen of each
    // chat; the result follows that order.
    QStringList order;
    for (const auto &ptr : store.messages()) {
        const ServiceMessage &m = *ptr;
        if (m.recalled || !store.isInChat(m, viewer))
            continue;
        // A direct chat with user 9 has the key "_9" and a group "g1" has "g1_". For a direct chat
        // it is the other person's id, so both directions fall into one chat.
        const QString key = m.groupId.isEmpty()
            ? QStringLiteral("_") + QString::number(m.from == viewer ? m.to : m.from)
            : m.groupId + QStringLiteral("_");
        // Has to come before chats[key], which would insert the key and make every chat look
        // known.
        if (!chats.contains(key))
            order.append(key);
        Chat &c = chats[key];
        // Each later message replaces the one before, so the last in the store's order counts as
        // the latest.
        c.latest = &m;
        if (m.from != viewer && !m.readBy.contains(viewer))
            ++c.unread;
    }
    QList<ServiceJson> out;
    for (const QString &key : std::as_const(order)) {
        const Chat &c = chats.value(key);
        // `latest` is set for every key in `order`, since a key is added only while a message is
        // being counted.
        const ServiceMessage &m = *c.latest;
        const ServiceStore::ChatFace face = faceOf(store, viewer, m);
        ServiceJson e = ServiceJson::object();
        // The uuid of an entry is the chat's key, not that of its latest message.
        e["uuid"] = s(key);
        if (m.groupId.isEmpty()) {
            const qint64 peer = m.from == viewer ? m.to : m.from;
            e["user_id"] = s(QString::number(peer));
            e["id"] = s(QString::number(peer));
            e["group_id"] = "";
            e["chat_type"] = "chat";
        } else {
            e["user_id"] = "";
            e["id"] = "";
            e["group_id"] = s(m.groupId);
            e["chat_type"] = "group";
        }
        e["title"] = s(face.name);
        e["avatar"] = s(face.avatar);
        e["unread"] = c.unread > 0;
        e["remind"] = face.remind;
        e["show_nick"] = face.showNick;
        e["is_top"] = face.isTop;
        e["unread_count"] = c.unread;
        e["content"] = dataText(m.data, "data", "");
        e["msg_type"] = dataText(m.data, "type", "text");
        e["send_user_id"] = m.from == viewer ? "" : s(QString::number(m.from));
        e["status"] = statusFor(m, viewer);
        e["time"] = s(m.time);
        e["updated_at"] = s(m.time);
        out.append(e);
    }
    return out;
}

// Gives one page of a single chat, newest message first. `before_id` continues from an earlier
// page, and zero or a missing value starts at the newest.
QList<ServiceJson> history(ServiceStore &store, qint64 viewer, const ServiceRequest &r)
{
    const QString groupId = r.param(QStringLiteral("group_id"));
    bool ok = false;
    const qint64 peer = r.param(QStringLiteral("user_id")).toLongLong(&ok);
    const qint64 before = r.param(QStringLiteral("before_id")).toLongLong();
    int pageSize = r.param(QStringLiteral("page_size")).toInt();
    // A size out of range falls back to 40 here, so 250 gives 40 and not 100 as in groupList.
    if (pageSize <= 0 || pageSize > 100)
        pageSize = 40;
    // A user id is needed only without a group id; when both are sent, the group is used.
    if (groupId.isEmpty() && !ok)
        return {};
    QList<ServiceJson> out;
    const auto &all = store.messages();
    // Walks back from the newest and stops once the page is full. If one chat holds ids 1 to 100,
    // before_id 61 with a page of 40 gives 60 down to 21.
    for (auto it = all.crbegin(); it != all.crend() && out.size() < pageSize; ++it) {
        const ServiceMessage &m = **it;
        if (before > 0 && m.id >= before)
            continue;
        // A direct chat matches the pair in either direction. For a group the id alone is not
        // enough: isInChat also has to accept the viewer.
        const bool inChat = groupId.isEmpty() ? m.groupId.isEmpty()
                && ((m.from == viewer && m.to == peer) || (m.from == peer && m.to == viewer))
                                              : m.groupId == groupId && store.isInChat(m, viewer);
        // Recalled messages are kept as receipts, so the client learns of the recall, and they
        // count towards the page size.
        if (inChat)
            out.append(historyEntry(store, m, viewer));
    }
    return out;
}

// Both sync answers carry their list encrypted like a socket frame, for the user's own key.
ServiceReply syncAnswer(ServiceContext &ctx)
{
    const QString mode = ctx.request.param(QStringLiteral("mode"));
    QList<ServiceJson> entries;
    if (mode == QLatin1String("conversations"))
        entries = conversations(ctx.store, ctx.user->id);
    else if (mode == QLatin1String("chat_history"))
        entries = history(ctx.store, ctx.user->id, ctx.request);
    else
        return ServiceReply::error(400, QStringLiteral("Operation error occurred"));
    // Starts as an array so that a chat with no messages is sent as "[]" and still goes through
    // the encryption.
    ServiceJson list = ServiceJson::array();
    for (const ServiceJson &e : std::as_const(entries))
        list.push_back(e);
    const ServiceCrypto::KeyPair &keys = ctx.store.keysOf(*ctx.user);
    const QByteArray envelope
        = ServiceCrypto::encodeEnvelope(keys.publicPem, QByteArray::fromStdString(list.dump()));
    // The envelope is itself JSON text, so it is parsed to sit in the answer as a value and not as
    // a quoted string.
    return ServiceReply::ok(ServiceJson::parse(envelope.toStdString()));
}

} // namespace

// All routes here need a signed-in user, since the handlers read ctx.user without testing it.
void registerChat(ServiceRouter &router)
{
    using A = ServiceRouter::Access;
    router.add("GET", QStringLiteral("chat/user_group/{group_id}"), A::User, userGroup);
    router.add("GET", QStringLiteral("chat/group_list"), A::User, groupList);
    router.add("POST", QStringLiteral("chat/upload"), A::User, upload);
    router.add("GET", QStringLiteral("chat/message"), A::User, syncAnswer);
    router.add("POST", QStringLiteral("chat/is_top"), A::User,
        [](ServiceContext &ctx) { return groupSwitch(ctx, &ServiceGroup::Member::isTop); });
    router.add("POST", QStringLiteral("chat/remind"), A::User,
        [](ServiceContext &ctx) { return groupSwitch(ctx, &ServiceGroup::Member::remind); });
}

ServiceReply serveFile(const ServiceStore &store, const QString &path)
{
    // "/files/<id>/<name>"
    const QStringList parts = path.split(QLatin1Char('/'));
    // The leading slash gives an empty first part, so "/files/ab/c.png" splits into four. The file
    // is found by its id, the third part; the name is not compared.
    const ServiceFile *file = parts.size() == 4 && parts.at(1) == QLatin1String("files")
        ? store.file(parts.at(2))
        : nullptr;
    if (!file)
        return ServiceReply::error(404, QStringLiteral("Not found"));
    return ServiceReply::raw(200, file->data, file->contentType);
}

} // namespace ServiceApi
