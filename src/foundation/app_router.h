// Route table, home tabs and navigation by route text.
#pragma once

#include "foundation/my_navigator.h"
#include "foundation/notifier.h"
#include "foundation/tab_page_config.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

#include <qcorotask.h>

// A route's query: each name with its values in order of appearance.
using RouteParams = QMap<QString, QStringList>;

struct NavigateOptions {
    QVariantMap params; // appended to the path as query pairs
    QPointer<MyNavigator> context; // the navigator to use off the right pane; none = current
    bool replace = false;
    bool clearStack = false;
    RouteTransition transition = RouteTransition::cupertino;

    // Chainable setters: navigateTo(path, NavigateOptions().withParams(m).replacing()).
    NavigateOptions &withParams(QVariantMap p)
    {
        params = std::move(p);
        return *this;
    }
    NavigateOptions &inContext(MyNavigator *navigator)
    {
        context = navigator;
        return *this;
    }
    NavigateOptions &replacing(bool on = true)
    {
        replace = on;
        return *this;
    }
    NavigateOptions &clearingStack(bool on = true)
    {
        clearStack = on;
        return *this;
    }
    NavigateOptions &withTransition(RouteTransition t)
    {
        transition = t;
        return *this;
    }
};

class AppRouter {
public:
    using PageBuilder = std::function<QWidget *(const RouteParams &params)>;
    using UrlOpener = std::function<bool(const QUrl &url)>;

    // Forgets the routes and the home tabs, then runs the route table that the composition root
    // installed. Called once at start-up.
    static void setUp();
    // The function that defines the routes, the not-found page and the home tabs.
    static void setRouteTable(std::function<void()> defineRoutes);
    static void setNotFound(PageBuilder builder);
    // Adds a route, or replaces the page of a path already defined.
    static void define(const QString &path, PageBuilder builder);
    static bool hasRoute(const QString &path);
    // The page of a route name (path and query); unknown paths give the not-found page.
    static QWidget *generate(const QString &name);

    static RouteParams parseQuery(const QString &query);
    // "name=value" pairs joined by "&", values encoded as URI components.
    static QString buildQuery(const QVariantMap &params);
    // First value of `name`, or none.
    static std::optional<QString> first(const RouteParams &params, const QString &name);

    // Opens a dialog ("alert:"), the browser ("out:http(s)://", "http(s)://", "www.") or a page.
    // Completes with the value the opened page is closed with; failures complete with none.
    static QCoro::Task<QVariant> navigateTo(QString text, NavigateOptions options = {});
    // Opens the address with the system's handler when it is one we open at all.
    static QCoro::Task<> goToUrl(QString url);
    // Whether goToUrl would hand the address to the system.
    static bool canOpenUrl(const QUrl &url);
    // The browser seam; tests install a recorder. A null opener restores the system's.
    static void setUrlOpener(UrlOpener opener);

    // The login page, at most once per signed-in period. `notice` (a catalog source text) tells
    // the user there why the session ended; the page takes it once.
    static void showLogin(const QString &notice = QString());
    static QString takeLoginNotice();
    // Why a session ended without the user's logout: the service refused its token, or another
    // device signed this one out.
    static constexpr const char *sessionEndedNotice
        = "You have been signed out: this device was signed out from another device, or the "
          "service ended the session. Please sign in again.";
    // After sign-in: the Message tab and the home route in place of every route.
    static QCoro::Task<> switchTo();
    static void switchTab();
    // Empties the page stack (the right pane back to "/default").
    static void clear();
    static bool isCurrentPage(const QString &path, bool equal = true);
    static QCoro::Task<QVariant> toChat(QVariantMap chat);

    static void addTabPage(TabPageConfig config);
    static std::optional<TabPageConfig> getTabPageByName(const QString &name);

    // Names (full paths with query) of the routes open in both navigators, oldest first.
    static QStringList &pathList();
    static Notifier<QList<TabPageConfig>> &tabList();
    // "index", "contact" or "my".
    static Notifier<QString> &tabPageName();
    static Notifier<bool> &showBottomTabBar();
    static inline bool loginShown = false;

    // The right pane when it is mounted, else the root navigator (may be null).
    static MyNavigator *currentNavigator();
    static MyNavigator *rootNavigator();
    static MyNavigator *innerNavigator(); // null unless mounted

private:
    static QCoro::Task<QVariant> openPage(QString path, NavigateOptions options);
};
