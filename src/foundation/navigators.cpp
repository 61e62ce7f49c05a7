/*
 * Keeps two process-wide weak pointers to navigators, which others fill in and pages read, and
 * picks from them the widget that overlays go on.
 */
#include "foundation/navigators.h"

#include "foundation/my_navigator.h"
#include "foundation/route_observer.h"

#include <stdexcept>

QPointer<MyNavigator> &Navigators::root()
{
    static QPointer<MyNavigator> p;
    return p;
}

QPointer<MyNavigator> &Navigators::inner()
{
    static QPointer<MyNavigator> p;
    return p;
}

QWidget *Navigators::context()
{
    MyNavigator *nav = root().data();
    if (!nav)
        throw std::logic_error("the root navigator does not exist yet");
    return nav->window();
}

QWidget *Navigators::innerContext()
{
    MyNavigator *pane = inner().data();
    // A pane that exists but is not mounted counts as absent, so the overlay falls back to the
    // root window.
    if (pane && pane->isMounted())
        return pane;
    return context();
}

RouteObserver &Navigators::innerRouteObserver()
{
    // Never deleted, so a page that unsubscribes while the process shuts down still finds it.
    static auto *o = new RouteObserver;
    return *o;
}

// The desktop layout is always on, so pages live in the right pane and its observer hears them.
void Navigators::subscribe(RouteAware *page, QWidget *context)
{
    innerRouteObserver().subscribe(RouteObserver::routeOf(context), page);
}

void Navigators::unsubscribe(QWidget *context)
{
    innerRouteObserver().unsubscribe(RouteObserver::routeOf(context));
}
