/*
 * Turns route texts into dialogs, browser visits or pages, and keeps the route table and tab
 * state. navigateTo() sorts a text by its prefix; what remains goes to openPage(), which appends
 * the query, drops a repeat of the top page and picks a navigator. generate() does the reverse,
 * splitting a name into path and query and calling the builder defined for the path. The state
 * lives in function-local statics, and showLogin() and switchTo() reset the path list when a
 * session ends or begins.
 */
#include "foundation/app_router.h"

#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/placeholder_page.h"
#include "foundation/ui.h"

#include <QDebug>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QRegularExpression>
#include <utility>

namespace {

struct RouteTable {
    // Searched from the front; define() keeps each path unique, so the order does not decide which
    // page is built.
    QList<QPair<QString, AppRouter::PageBuilder>> routes; // in definition order
    AppRouter::PageBuilder notFound;
    std::function<void()> install; // the composition root's table
};

RouteTable &table()
{
    static RouteTable t;
    return t;
}

AppRouter::UrlOpener &urlOpener()
{
    static AppRouter::UrlOpener opener;
    return opener;
}

// Query text of one value: null gives an empty text, and lists and maps become compact JSON, so
// the list 1, 2 is written [1,2].
QString valueText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QVariantHash:
        return QString::fromUtf8(QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact));
    default:
        return v.toString();
    }
}

bool startsWith(const QString &text, const char *prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Table

void AppRouter::define(const QString &path, PageBuilder builder)
{
    auto &routes = table().routes;
    for (auto &r : routes) {
        if (r.first == path) {
            r.second = std::move(builder);
            return;
        }
    }
    routes.append({ path, std::move(builder) });
}

bool AppRouter::hasRoute(const QString &path)
{
    for (const auto &r : table().routes)
        if (r.first == path)
            return true;
    return false;
}

void AppRouter::setRouteTable(std::function<void()> defineRoutes)
{
    table().install = std::move(defineRoutes);
}

void AppRouter::setNotFound(PageBuilder builder)
{
    table().notFound = std::move(builder);
}

void AppRouter::setUp()
{
    // Taken out before the table is wiped and put back after, so setUp() can run again with the
    // same function.
    auto install = std::move(table().install);
    table() = RouteTable {};
    table().install = install;
    // Emptied before install() runs, since addTabPage() appends and would otherwise double the
    // tabs.
    tabList().set({});
    if (install)
        install();
}

QWidget *AppRouter::generate(const QString &name)
{
    // "/pages/chat?id=5" splits into the path "/pages/chat" and id = ["5"]; without a "?" the
    // whole name is the path and the query is empty.
    const qsizetype q = name.indexOf(QLatin1Char('?'));
    const QString path = q < 0 ? name : name.left(q);
    const RouteParams params = parseQuery(q < 0 ? QString() : name.mid(q + 1));
    for (const auto &r : table().routes)
        if (r.first == path)
            return r.second(params);
    if (table().notFound)
        return table().notFound(params);
    return new PlaceholderPage(QStringLiteral("NotFoundPage"), path, {});
}

RouteParams AppRouter::parseQuery(const QString &query)
{
    if (query.isEmpty())
        return {}; // most routes: no pattern to compile, at start-up least of all
    // The value runs to the next "&" and may be missing: "a=1&a=2&b" gives a = ["1", "2"] and b =
    // [""], while "a=b=c" gives a = ["b=c"].
    static const QRegularExpression pair(QStringLiteral("([^&=]+)=?([^&]*)"));
    auto decode = [](QString s) {
        // Plus signs become spaces before percent-decoding, so an encoded plus survives: "x%2By+z"
        // reads as "x+y z".
        s.replace(QLatin1Char('+'), QLatin1Char(' '));
        return QUrl::fromPercentEncoding(s.toUtf8());
    };
    RouteParams params;
    for (auto it = pair.globalMatch(query); it.hasNext();) {
        const auto m = it.next();
        params[decode(m.captured(1))].append(decode(m.captured(2)));
    }
    return params;
}

QString AppRouter::buildQuery(const QVariantMap &params)
{
    QStringList pairs;
    // The map iterates in key order, so equal params give equal text, which the repeat check in
    // openPage() relies on.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        pairs.append(it.key() + QLatin1Char('=')
            + QString::fromLatin1(QUrl::toPercentEncoding(valueText(it.value()), "!*'()")));
    return pairs.join(QLatin1Char('&'));
}

std::optional<QString> AppRouter::first(const RouteParams &params, const QString &name)
{
    const auto it = params.constFind(name);
    // A name without values counts as missing, which also keeps first() off an empty list.
    if (it == params.cend() || it->isEmpty())
        return std::nullopt;
    return it->first();
}

// ---------------------------------------------------------------------------------------------
// Navigation

QCoro::Task<QVariant> AppRouter::navigateTo(QString text, NavigateOptions options)
{
    // Callers need no handler of their own: an exception from a dialog, the browser or a page is
    // logged, and the task completes with an invalid QVariant.
    try {
        if (startsWith(text, "alert:")) {
            UI::dialog(lg(text.mid(6)));
            co_return QVariant();
        }
        if (startsWith(text, "out:http://") || startsWith(text, "out:https://")) {
            co_await goToUrl(text.mid(4));
            co_return QVariant();
        }
        // Browser links leave the page stacks, and so the path list, as they are.
        if (startsWith(text, "http://") || startsWith(text, "https://")
            || startsWith(text, "www.")) {
            co_await goToUrl(text);
            co_return QVariant();
        }
        if (text.isEmpty())
            co_return QVariant();
        co_return co_await openPage(std::move(text), std::move(options));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[router] navigation failed:" << e.what();
    } catch (...) {
        qWarning().noquote() << "[router] navigation failed";
    }
    co_return QVariant();
}

QCoro::Task<QVariant> AppRouter::openPage(QString path, NavigateOptions options)
{
    const QString query = buildQuery(options.params);
    // "/a?x=1" with y = 2 becomes "/a?x=1&y=2"; a path without a query gets "?" first.
    if (!query.isEmpty())
        path += (path.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + query;

    const auto &list = pathList();
    // Compares the query too, so the same page with other params still opens, while a double click
    // does not stack it twice. A replacement is let through.
    if (!options.replace && !list.isEmpty() && list.last() == path)
        co_return QVariant();

    // When signed in on a PC, pages go to the right pane and options.context is not consulted.
    // Clearing pops back to "/default" and keeps that route, and a replacement ignores the
    // requested transition.
    if (Global::isPc() && Global::isLogin()) {
        MyNavigator *pane = innerNavigator();
        if (!pane) {
            qWarning().noquote() << "[router] The PC right-pane Navigator is not mounted";
            co_return QVariant();
        }
        if (options.clearStack)
            pane->popUntil(QStringLiteral("/default"));
        RouteFuture f = options.replace ? pane->pushReplacementNamed(path, RouteTransition::none)
                                        : pane->pushNamed(path, options.transition);
        co_return co_await f;
    }

    // The QPointer turns null if the given navigator was destroyed, and the current one takes
    // over.
    MyNavigator *nav = options.context ? options.context.data() : currentNavigator();
    if (!nav || !nav->isMounted()) {
        // The query is left out of the log, as it can carry the caller's params.
        qWarning().noquote() << "[router] no navigator for" << path.section(QLatin1Char('?'), 0, 0);
        co_return QVariant();
    }
    // clearStack wins when replace is set as well.
    RouteFuture f = options.clearStack
        ? nav->pushNamedAndRemoveUntil(path, nullptr, options.transition)
        : options.replace ? nav->pushReplacementNamed(path, options.transition)
                          : nav->pushNamed(path, options.transition);
    co_return co_await f;
}

bool AppRouter::canOpenUrl(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    // The client's own scheme.
    return scheme == QLatin1String("tessarin");
}

QCoro::Task<> AppRouter::goToUrl(QString url)
{
    // Without a scheme the address would fail canOpenUrl().
    if (startsWith(url, "www."))
        url.prepend(QStringLiteral("http://"));
    // Strict parsing makes a malformed address invalid instead of repairing it, so canOpenUrl()
    // refuses it.
    const QUrl u(url, QUrl::StrictMode);
    if (!canOpenUrl(u)) {
        qDebug().noquote() << "[router] not opening a link of scheme" << u.scheme();
        co_return;
    }
    const auto &opener = urlOpener();
    if (opener)
        opener(u);
    else
        QDesktopServices::openUrl(u);
}

void AppRouter::setUrlOpener(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

namespace {
QString &loginNotice()
{
    static QString notice;
    return notice;
}
} // namespace

QString AppRouter::takeLoginNotice()
{
    // Leaves an empty text behind, so a second call gets nothing.
    return std::exchange(loginNotice(), QString());
}

void AppRouter::showLogin(const QString &notice)
{
    // Several requests failing together open one login page, and the first notice is kept.
    // switchTo() clears the flag for the next session.
    if (loginShown)
        return;
    loginShown = true;
    // Stored before the push, so it is ready when the page is built.
    loginNotice() = notice;
    pathList().clear();
    if (auto *root = rootNavigator())
        root->pushNamedAndRemoveUntil(
            QStringLiteral("/pages/login"), nullptr, RouteTransition::fromBottom);
}

QCoro::Task<> AppRouter::switchTo()
{
    switchTab();
    loginShown = false;
    pathList().clear();
    if (auto *root = rootNavigator())
        root->pushNamedAndRemoveUntil(QStringLiteral("/"), nullptr, RouteTransition::fromBottom);
    co_return;
}

void AppRouter::switchTab()
{
    // Leaves the selection alone when no "index" tab is defined.
    if (getTabPageByName(QStringLiteral("index")))
        tabPageName().set(QStringLiteral("index"));
}

void AppRouter::clear()
{
    if (Global::isPc()) {
        if (auto *pane = innerNavigator())
            pane->popUntil(QStringLiteral("/default"));
    } else if (auto *root = rootNavigator()) {
        root->popUntil(QStringLiteral("/"));
    }
}

bool AppRouter::isCurrentPage(const QString &path, bool equal)
{
    const auto &list = pathList();
    if (list.isEmpty())
        return false;
    if (equal)
        return list.last() == path;
    // Compares only what precedes "?", so "/pages/chat?id=5" matches "/pages/chat".
    return list.last().section(QLatin1Char('?'), 0, 0) == path.section(QLatin1Char('?'), 0, 0);
}

QCoro::Task<QVariant> AppRouter::toChat(QVariantMap chat)
{
    const QString chatPath = QStringLiteral("/pages/chat");
    if (!Global::isPc())
        co_return co_await navigateTo(chatPath, NavigateOptions().withParams(std::move(chat)));
    // Matched without the query, as each chat has its own. A chat on top is replaced by the new
    // one; otherwise the pane is emptied first. Either way chats do not pile up in the pane.
    const bool chatOnTop = isCurrentPage(chatPath, false);
    if (!chatOnTop)
        clear();
    co_return co_await navigateTo(chatPath,
        NavigateOptions()
            .withParams(std::move(chat))
            .replacing(chatOnTop)
            .withTransition(RouteTransition::none));
}

// ---------------------------------------------------------------------------------------------
// Tabs and state

void AppRouter::addTabPage(TabPageConfig config)
{
    // Appends to a copy and passes it through set(), rather than changing the notifier's list
    // behind its back.
    auto tabs = tabList().value();
    tabs.append(std::move(config));
    tabList().set(tabs);
}

std::optional<TabPageConfig> AppRouter::getTabPageByName(const QString &name)
{
    for (const auto &t : tabList().value())
        if (t.name == name)
            return t;
    return std::nullopt;
}

QStringList &AppRouter::pathList()
{
    static QStringList list;
    return list;
}

Notifier<QList<TabPageConfig>> &AppRouter::tabList()
{
    static auto *n = new Notifier<QList<TabPageConfig>>();
    return *n;
}

Notifier<QString> &AppRouter::tabPageName()
{
    static auto *n = new Notifier<QString>(QStringLiteral("index"));
    return *n;
}

Notifier<bool> &AppRouter::showBottomTabBar()
{
    static auto *n = new Notifier<bool>(true);
    return *n;
}

MyNavigator *AppRouter::rootNavigator()
{
    MyNavigator *nav = Global::navigatorKey().data();
    // An unmounted navigator is reported as null, so callers have a single check to make.
    return nav && nav->isMounted() ? nav : nullptr;
}

MyNavigator *AppRouter::innerNavigator()
{
    MyNavigator *nav = Global::innerNavigatorKey().data();
    return nav && nav->isMounted() ? nav : nullptr;
}

MyNavigator *AppRouter::currentNavigator()
{
    if (auto *pane = innerNavigator())
        return pane;
    return rootNavigator();
}
