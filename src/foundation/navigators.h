// The root navigator, the desktop right pane's navigator, and the overlays and route events
// that pages reach through them.
#pragma once

#include <QPointer>
#include <QWidget>

class MyNavigator;
class RouteAware;
class RouteObserver;

class Navigators {
public:
    // The root navigator (held by the root view) and the right pane's navigator.
    static QPointer<MyNavigator> &root();
    static QPointer<MyNavigator> &inner();
    // The root navigator's overlay (its window): dialogs, sheets, toasts and banners go there.
    // Throws std::logic_error before the root view exists.
    static QWidget *context();
    // The right pane's overlay while it is mounted, else context().
    static QWidget *innerContext();
    // Route events of the right pane's navigator (the home shell has it observe the pane).
    static RouteObserver &innerRouteObserver();
    // Subscribes a page to the events of the route that holds `context`, in the right pane's
    // observer on the desktop.
    static void subscribe(RouteAware *page, QWidget *context);
    static void unsubscribe(QWidget *context);
};
