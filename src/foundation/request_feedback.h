// What the user is shown of failed REST calls: the failure toast, the service's dialogs and the
// end of a session that a 401 refused. The REST client calls it; it shows through the UI facade.
#pragma once

#include <QString>
#include <QVariant>
#include <functional>

#include <qcorotask.h>

// Where the feedback hands control to the session and navigation code; the composition root
// sets these at start-up. Unset hooks do nothing.
struct RequestHooks {
    // A 401 answered a request that carried the current token: clear the session, then show
    // the login page. Awaited before the 401's map is returned.
    std::function<QCoro::Task<>()> sessionEndedBy401;
    // Server dialog actions: pop the top page of the right pane (else of the root navigator).
    std::function<void()> popPane;
    // Server dialog actions: open a route in place of the current page.
    std::function<void(const QString &route)> replaceRoute;
};

class RequestFeedback {
public:
    static RequestHooks &hooks();
    static void toast(const QString &text);
    // The service's "alert" or "confirm" dialog; `data` holds its options as JSON text. One
    // dialog per text at a time: a retried call does not stack a second one.
    static void serverDialog(const QString &kind, const QString &text, const QVariant &data);
    // Runs the session end of a 401; never raises.
    static QCoro::Task<> endSession();
    static void resetForTest();
};
