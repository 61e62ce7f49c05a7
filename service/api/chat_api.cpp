// Chats: group info of the signed-in member and the chat file upload.
#include "service/api/service_api.h"
#include "service/local_service.h"

#include <QFileInfo>

namespace ServiceApi {
namespace {

std::string s(const QString &v)
{
    return v.toStdString();
}

ServiceReply userGroup(ServiceContext &ctx)
{
    const ServiceGroup *group = ctx.store.group(ctx.arg(QStringLiteral("group_id")));
    const ServiceGroup::Member *me = group ? group->member(ctx.user->id) : nullptr;
    if (!me)
        return ServiceReply::error(404, QStringLiteral("Group does not exist"));
    ServiceJson data = ServiceJson::object();
    data["id"] = s(group->id);
    data["group_id"] = s(group->id);
    data["title"] = s(group->title);
    data["logo"] = s(group->logo);
    data["is_top"] = me->isTop;
    data["remind"] = me->remind;
    data["show_nick"] = me->showNick;
    data["nick"] = s(me->nick);
    data["member_count"] = group->members.size();
    data["is_creator"] = group->creator == ctx.user->id;
    return ServiceReply::ok(data);
}

// The last segment of a name as a client sent it; never a path.
QString lastSegment(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    n = n.section(QLatin1Char('/'), -1);
    if (n.isEmpty() || n == QLatin1String(".") || n == QLatin1String(".."))
        return QStringLiteral("file");
    return n;
}

ServiceReply upload(ServiceContext &ctx)
{
    const FormFile *part = ctx.request.file(QStringLiteral("file"));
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

} // namespace

void registerChat(ServiceRouter &router)
{
    using A = ServiceRouter::Access;
    router.add("GET", QStringLiteral("chat/user_group/{group_id}"), A::User, userGroup);
    router.add("POST", QStringLiteral("chat/upload"), A::User, upload);
}

ServiceReply serveFile(const ServiceStore &store, const QString &path)
{
    // "/files/<id>/<name>"
    const QStringList parts = path.split(QLatin1Char('/'));
    const ServiceFile *file = parts.size() == 4 && parts.at(1) == QLatin1String("files")
        ? store.file(parts.at(2))
        : nullptr;
    if (!file)
        return ServiceReply::error(404, QStringLiteral("Not found"));
    return ServiceReply::raw(200, file->data, file->contentType);
}

} // namespace ServiceApi
