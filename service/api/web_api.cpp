// Mini-apps (commonly used, and followed in pages by `data_id`), the work-screen tools, the
// plain web pages under /web/ that the in-app browser opens, and the licence and privacy pages.
#include "service/api/service_api.h"
#include "service/local_service.h"

#include <algorithm>

namespace ServiceApi {
namespace {

constexpr int kFollowedApps = 85;

ServiceJson app(int n)
{
    ServiceJson a = ServiceJson::object();
    a["id"] = n;
    // The paging cursor of favorite() is this number, not `id`; the 1000 offset keeps the two
    // apart, and favorite() repeats it in its comparison, so both must change together.
    a["data_id"] = 1000 + n;
    a["title"] = "App " + std::to_string(n);
    a["name"] = "App " + std::to_string(n);
    // Every third app gets the long text, so a page of three or more neighbouring rows holds both
    // lengths.
    a["desc"] = n % 3 == 0 ? "A longer description of this mini-app that runs over more than two "
                             "lines of the list, so that it folds with its toggle."
                           : "Mini-app number " + std::to_string(n) + ".";
    a["logo"] = "";
    return a;
}

ServiceReply commonly(ServiceContext &)
{
    ServiceJson list = ServiceJson::array();
    // These numbers also lie within 1 to kFollowedApps, so the same apps, with the same `data_id`,
    // turn up again at the end of the followed list.
    for (int n : { 1, 2, 3, 4, 5 })
        list.push_back(app(n));
    return ServiceReply::ok(list);
}

// Newest first: the cursor is the `data_id` of the last row shown, "0" for the first page.
ServiceReply favorite(ServiceContext &ctx)
{
    bool ok = false;
    const qint64 last = ctx.request.param(QStringLiteral("last_data_id")).toLongLong(&ok);
    int size = ctx.request.param(QStringLiteral("pagesize")).toInt();
    // A missing or unreadable `pagesize` reads as 0 and is raised to 1, so such a request gets a
    // single row; large values stop at 100.
    size = std::clamp(size, 1, 100);
    ServiceJson list = ServiceJson::array();
    for (int n = kFollowedApps; n >= 1 && int(list.size()) < size; --n) {
        // Rows down to and including the cursor are skipped without counting towards the size.
        // With size 10 the first page holds apps 85 to 76 and ends at `data_id` 1076; sending 1076
        // back gives 75 to 66. A cursor that is missing, unreadable or not positive starts from
        // the newest, and 1001 gives an empty list.
        if (ok && last > 0 && 1000 + n >= last)
            continue;
        list.push_back(app(n));
    }
    return ServiceReply::ok(list);
}

ServiceReply workScreen(ServiceContext &ctx)
{
    // Plain HTTP where it is served: the browser engine trusts only the system's certificates.
    const QUrl origin
        = ctx.service.httpBaseUrl().isValid() ? ctx.service.httpBaseUrl() : ctx.service.baseUrl();
    // The "/web/" part must match the prefix that LocalService::answer() hands to serveWebPage(),
    // or the first two tools open a page that is not found.
    const std::string web = origin.toString().toStdString() + "/web/";
    ServiceJson list = ServiceJson::array();
    // The tools differ on purpose of shape: `button_style` comes as a number, as a string or not
    // at all, and `button_text` may be absent, so a client has to cope with each form. The title's
    // space is written %20 because it sits in a query.
    list.push_back({ { "title", "Team page" }, { "info", "The service's own page in the browser." },
        { "button_text", "Open" }, { "button_style", 1 },
        { "path", "/pages/web?url=" + web + "titled&title=Team%20page" } });
    list.push_back({ { "title", "Desktop page" },
        { "info", "The address of a page, shown as text on the desktop." }, { "button_style", 1 },
        { "path", "/pages/pcweb?url=" + web + "titled" } });
    list.push_back({ { "title", "Notices" }, { "info", "System notices of this account." },
        { "button_text", "View" }, { "button_style", "2" }, { "path", "/pages/system_notify" } });
    list.push_back({ { "title", "Wallet" }, { "info", "Balance and frozen amount." },
        { "path", "/pages/wallet" } });
    list.push_back({ { "title", "Quick service" }, { "info", "Commonly used and followed apps." },
        { "button_style", "1" }, { "path", "/pages/quick_service" } });
    // The path holds an "alert:" prefix and the dialog's text instead of a page address.
    list.push_back({ { "title", "Announcement" }, { "info", "Shows a dialog." },
        { "button_text", "Read" }, { "path", "alert:Welcome to the work screen" } });
    list.push_back({ { "title", "Coming soon" }, { "info", "A tool without a path does nothing." },
        { "button_text", "Wait" } });
    return ServiceReply::ok(list);
}

// Title and body go into the markup as they are, so callers pass ready HTML. An empty title leaves
// out the title element altogether, which is what the "untitled" page relies on.
QByteArray page(const QByteArray &title, const QByteArray &body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
        + (title.isEmpty() ? QByteArray() : "<title>" + title + "</title>")
        + "<style>body{font-family:sans-serif;margin:24px;line-height:1.6}</style></head><body>"
        + body + "</body></html>";
}

} // namespace

ServiceReply serveWebPage(const LocalService &, const QString &path)
{
    // Drops the five characters of "/web/"; the caller has already checked that the path starts
    // with them. The query is not part of the path, so "/web/titled?cover=mail" still matches
    // "titled" and the page's own script reads the rest, stretching the link with id "mail".
    const QString name = path.mid(5);
    const QByteArray html = "text/html; charset=utf-8";
    if (name == QLatin1String("titled")) {
        return ServiceReply::raw(200,
            page("Team page",
                "<h2>Team page</h2><p><a id=\"next\" href=\"/web/untitled\">The next page</a></p>"
                "<p><a id=\"mail\" href=\"mailto:team@example.org\">Write to the team</a></p>"
                "<p><a id=\"app\" href=\"tessarin://chat\">Open in the app</a></p>"
                "<p><a id=\"file\" href=\"file:///etc/hostname\">A local file</a></p>"
                "<p><a id=\"broken\" href=\"/web/broken\">A page that fails</a></p>"
                // "?cover=<id>" spreads that link over the whole page, for a tap anywhere.
                "<script>var m=location.search.match(/[?&]cover=(\\w+)/);if(m){var a="
                "document.getElementById(m[1]);a.style.cssText='position:fixed;left:0;top:0;"
                "width:100%;height:100%;display:block;background:#E8F5E9';}</script>"),
            html);
    }
    if (name == QLatin1String("untitled"))
        return ServiceReply::raw(200, page({}, "<p>A page without a title.</p>"), html);
    // The dropped reply makes LocalService::send() abort the connection, so the browser sees a
    // failed load and not an error page.
    if (name == QLatin1String("broken"))
        return ServiceReply::dropped();
    return ServiceReply::error(404, QStringLiteral("Not found"));
}

ServiceReply serveLegalPage(const QString &path)
{
    struct Legal {
        const char *path;
        QByteArray title;
        QByteArray text;
    };
    // Built once, on the first call, and shared by later ones. A new entry also needs its path
    // added to the check in LocalService::answer(), which lets only these two through.
    static const Legal pages[] = {
        { "/license.html", "Software License Agreement",
            "This is the local service's stand-in for the agreement of a real service. Its "
            "accounts, chats and files live in the service's memory and are gone when it stops." },
        { "/privacy.html", "Privacy policy",
            "The local service keeps what its clients send in memory only, shares it with no one "
            "and forgets it when it stops. SMS codes go to the file sms_outbox in its data "
            "folder." },
    };
    for (const Legal &legal : pages) {
        if (path == QLatin1String(legal.path)) {
            return ServiceReply::raw(200,
                page(legal.title, "<h2>" + legal.title + "</h2><p>" + legal.text + "</p>"),
                "text/html; charset=utf-8");
        }
    }
    return ServiceReply::error(404, QStringLiteral("Not found"));
}

// Only the session-bound API routes are registered here. serveWebPage() and serveLegalPage() lie
// outside the API prefix, so LocalService::answer() calls them directly and no token is needed.
void registerWeb(ServiceRouter &router)
{
    using A = ServiceRouter::Access;
    router.add("GET", QStringLiteral("mp/commonly"), A::User, commonly);
    router.add("GET", QStringLiteral("mp/my_favorite"), A::User, favorite);
    router.add("GET", QStringLiteral("app_tool/work_screen"), A::User, workScreen);
}

} // namespace ServiceApi
