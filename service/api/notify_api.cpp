// System notices: one list per user, paged by `page` (from 1) and `pagesize`.
#include "service/api/service_api.h"
#include "service/local_service.h"

#include <QDateTime>

#include <algorithm>

namespace ServiceApi {
namespace {

// Stores a generated BMP and returns its path on the service. demoNotices() puts the base URL in
// front, so the finished links carry the port in use when the list is built.
QString picture(ServiceStore &store, const QString &name, quint32 top, quint32 bottom)
{
    ServiceFile f;
    f.name = name;
    f.contentType = "image/bmp";
    f.data = demoPicture(top, bottom);
    return ServiceStore::filePath(store.addFile(std::move(f)));
}

// Every shape of notice body, then plain ones, so that the list runs over three pages of ten.
ServiceJson demoNotices(ServiceContext &ctx)
{
    const QString origin = ctx.service.baseUrl().toString();
    const std::string image
        = (origin + picture(ctx.store, QStringLiteral("notice_banner.bmp"), 0x4FC3F7, 0x1565C0))
              .toStdString();
    const std::string logo
        = (origin + picture(ctx.store, QStringLiteral("notice_logo.bmp"), 0xFFB74D, 0xE65100))
              .toStdString();
    const QDateTime now = QDateTime::currentDateTime();
    // The lambda captures this by reference and raises it on each call, so ids run from 1 in the
    // order the notices are built.
    int n = 0;
    auto notice = [&](const char *title, ServiceJson body) {
        ServiceJson m = ServiceJson::object();
        m["id"] = ++n;
        m["title"] = title;
        // Each notice is seven hours older than the one before: id 1 is dated 7 hours back and id
        // 25 is 175, so building order is also newest first.
        m["created_at"] = now.addSecs(-3600LL * 7 * n)
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                              .toStdString();
        m["body"] = std::move(body);
        return m;
    };
    ServiceJson list = ServiceJson::array();
    list.push_back(notice("Welcome to the service",
        { { "image", image }, { "content", "Your account is ready. Tap to see your devices." },
            { "link", "/pages/devices" } }));
    list.push_back(notice("Refund received",
        { { "logo", logo }, { "amount", 12.5 },
            { "options",
                { { { "title", "Order" }, { "text", "A-1024" } },
                    { { "title", "Method" }, { "text", "Balance" } } } },
            { "link", "/pages/wallet" } }));
    list.push_back(notice("Payment made", { { "logo", logo }, { "amount", -8 } }));
    list.push_back(notice("Zero-amount check", { { "amount", 0 } }));
    list.push_back(notice("Service terms updated",
        { { "content",
            "Line one of the update.\nLine two of the update.\nLine three of the update.\n"
            "Line four of the update.\nLine five of the update.\nLine six of the update." } }));
    list.push_back(notice("Your weekly summary",
        { { "options",
              { { { "title", "Messages" }, { "text", "128" } },
                  { { "title", "<b>Moments</b>" }, { "text", "<i>4</i>" } } } },
            { "links",
                { { { "title", "Quick service" }, { "link", "/pages/quick_service" } },
                    { { "title", "Work screen" }, { "link", "/pages/smart_screen" } } } } }));
    list.push_back(notice("Security notice", { { "link", "/pages/devices" } }));
    while (list.size() < 25) {
        // notice() raises n only when it runs, so n + 1 is the id this notice is about to get.
        // Seven notices precede the loop, so the first filler reads "Routine notice 8."
        const std::string text = "Routine notice " + std::to_string(n + 1) + ".";
        list.push_back(notice("Notice", { { "content", text } }));
    }
    return list;
}

ServiceReply notifyList(ServiceContext &ctx)
{
    auto it = ctx.store.notices.find(ctx.user->id);
    // The list is built on a user's first request and kept, so later pages show the same ids and
    // times, and the two pictures are added once per user.
    if (it == ctx.store.notices.end())
        it = ctx.store.notices.insert(ctx.user->id, demoNotices(ctx));
    const ServiceJson &all = it.value();
    bool ok = false;
    int page = ctx.request.param(QStringLiteral("page")).toInt(&ok);
    if (!ok || page < 1)
        page = 1;
    int size = ctx.request.param(QStringLiteral("pagesize")).toInt(&ok);
    // A missing or unreadable size falls back to ten rows; the cap of 100 comes after this, so it
    // limits only what the client asked for.
    if (!ok || size < 1)
        size = 10;
    size = std::min(size, 100);
    const int total = int(all.size());
    ServiceJson data = ServiceJson::array();
    // Page 3 of size 10 over 25 notices runs i from 20 up to min(25, 30), giving five rows. Page 4
    // starts at 30 and gives an empty array, still with status 200.
    for (int i = (page - 1) * size; i < std::min(total, page * size); ++i)
        data.push_back(all[size_t(i)]);
    ServiceJson body = ServiceJson::object();
    body["status"] = "success";
    body["code"] = 200;
    body["message"] = "success";
    body["data"] = std::move(data);
    // The division rounds up: 25 notices at 10 a page give (25 + 9) / 10 = 3. An empty list still
    // reports 1 as its last page.
    body["meta"] = { { "current_page", page }, { "per_page", size }, { "total", total },
        { "last_page", std::max(1, (total + size - 1) / size) } };
    return ServiceReply::json(200, body);
}

} // namespace

void registerNotify(ServiceRouter &router)
{
    // User access makes LocalService::answer() resolve the token first, so notifyList() can use
    // ctx.user without a null check.
    router.add("GET", QStringLiteral("notify/list"), ServiceRouter::Access::User, notifyList);
}

} // namespace ServiceApi
