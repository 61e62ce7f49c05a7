/*
 * Forwards the push and pop signals of navigators to the subscribers of the two pages involved,
 * looked up in one list. Pages are held weakly but each RouteAware is a plain pointer, so it must
 * stay valid until its page is unsubscribed or destroyed.
 */
#include "foundation/route_observer.h"

#include "foundation/my_navigator.h"

void RouteObserver::subscribe(QWidget *page, RouteAware *aware)
{
    if (!page || !aware || find(page))
        return;
    m_subscribers.append({ page, aware });
}

void RouteObserver::unsubscribe(QWidget *page)
{
    // Entries whose page was destroyed are cleared out here too.
    m_subscribers.removeIf([page](const auto &s) { return s.first == page || s.first.isNull(); });
}

void RouteObserver::observe(MyNavigator *navigator)
{
    // Observing the same navigator again adds no second connection, so events are not doubled.
    connect(navigator, &MyNavigator::didPush, this, &RouteObserver::pushed, Qt::UniqueConnection);
    connect(navigator, &MyNavigator::didPop, this, &RouteObserver::popped, Qt::UniqueConnection);
}

RouteAware *RouteObserver::find(QWidget *page) const
{
    if (!page)
        return nullptr;
    for (const auto &s : m_subscribers)
        if (s.first == page)
            return s.second;
    return nullptr;
}

void RouteObserver::pushed(QWidget *page, QWidget *previous)
{
    if (auto *a = find(previous))
        a->didPushNext();
    if (auto *a = find(page))
        a->didPush();
}

void RouteObserver::popped(QWidget *page, QWidget *previous)
{
    if (auto *a = find(previous))
        a->didPopNext();
    if (auto *a = find(page))
        a->didPop();
}

QWidget *RouteObserver::routeOf(QWidget *context)
{
    // Inside nested navigators this finds the innermost one's page.
    for (QWidget *w = context; w; w = w->parentWidget())
        if (qobject_cast<MyNavigator *>(w->parentWidget()))
            return w;
    return nullptr;
}
