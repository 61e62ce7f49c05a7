// The cover picture of the signed-in user's moments header.
#include "service/api/service_api.h"
#include "service/local_service.h"

namespace ServiceApi {
namespace {

ServiceReply uploadCover(ServiceContext &ctx)
{
    const FormFile *part = ctx.request.file(QStringLiteral("file"));
    if (!part || part->data.isEmpty())
        return ServiceReply::error(400, QStringLiteral("Upload failed"));
    ServiceFile file;
    // The stored name is the service's own: nothing of the client's path reaches the URL.
    file.name = QStringLiteral("cover");
    file.contentType
        = part->contentType.isEmpty() ? QByteArray("application/octet-stream") : part->contentType;
    file.data = part->data;
    file.owner = ctx.user->id;
    const ServiceFile &stored = ctx.store.addFile(std::move(file));
    const QString url = ctx.service.baseUrl().toString() + ServiceStore::filePath(stored);
    ctx.user->cover = url;
    ServiceJson data = ServiceJson::object();
    data["file"] = url.toStdString();
    return ServiceReply::ok(data);
}

} // namespace

void registerCover(ServiceRouter &router)
{
    router.add(
        "POST", QStringLiteral("user/upload_cover"), ServiceRouter::Access::User, uploadCover);
}

} // namespace ServiceApi
