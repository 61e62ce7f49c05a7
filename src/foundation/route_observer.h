// Tells subscribed pages when their route is covered, uncovered, pushed or popped.
#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QWidget>

class MyNavigator;

// A page that wants to hear about its own route.
class RouteAware {
public:
    virtual ~RouteAware() = default;
    virtual void didPush() { } // this route was pushed
    virtual void didPushNext() { } // a route was pushed above this one
    virtual void didPop() { } // this route was popped
    virtual void didPopNext() { } // the route above this one was popped
};

// The route events of the navigators it observes, for the pages subscribed to them.
class RouteObserver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // `page` is a page of an observed navigator; one subscription per page.
    void subscribe(QWidget *page, RouteAware *aware);
    void unsubscribe(QWidget *page);
    bool isSubscribed(QWidget *page) const { return find(page) != nullptr; }
    void observe(MyNavigator *navigator);

    // The page of a navigator that holds `context` (the context itself when it is a page).
    static QWidget *routeOf(QWidget *context);

private:
    void pushed(QWidget *page, QWidget *previous);
    void popped(QWidget *page, QWidget *previous);
    RouteAware *find(QWidget *page) const;

    QList<QPair<QPointer<QWidget>, RouteAware *>> m_subscribers;
};
