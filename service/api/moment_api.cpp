// Moments: one user's feed (or everybody's), newest first, a page at a time.
#include "service/api/service_api.h"
#include "service/local_service.h"

#include <QUrl>

namespace ServiceApi {
namespace {

int positive(const QString &text, int fallback)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok && v > 0 ? v : fallback;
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
        if (!byUser || (*it)->userId == userId)
            matching.append(it->get());
    }
    // The service's own files go out as full addresses, as a file host would give them.
    const QString origin = ctx.service.baseUrl().toString(QUrl::RemovePath);
    ServiceJson items = ServiceJson::array();
    for (qsizetype i = qsizetype(page - 1) * pageSize;
         i < matching.size() && i < qsizetype(page) * pageSize; ++i) {
        const ServiceMoment &m = *matching.at(i);
        const ServiceUser *author = ctx.store.user(m.userId);
        ServiceJson images = ServiceJson::array();
        for (const QString &image : m.images)
            images.push_back((image.startsWith('/') ? origin + image : image).toStdString());
        ServiceJson item = ServiceJson::object();
        item["id"] = m.id;
        item["user_id"] = m.userId;
        item["name"] = author ? author->name.toStdString() : "";
        item["avatar"] = author ? author->avatar.toStdString() : "";
        item["content"] = m.content.toStdString();
        item["images"] = std::move(images);
        item["created_at"] = m.time.toStdString();
        items.push_back(std::move(item));
    }
    ServiceReply reply = ServiceReply::ok(items);
    return reply;
}

} // namespace

void registerMoment(ServiceRouter &router)
{
    router.add("GET", QStringLiteral("moment/list"), ServiceRouter::Access::User, list);
}

} // namespace ServiceApi
