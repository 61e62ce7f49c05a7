// Pending notification requests, visited every 10 s and on resume. No request kind exists yet,
// so the map stays empty and a visit does nothing.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QTimer;

// One pending notification request.
struct NotifyApiInfo { };

class WidgetNotify : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 10000;

    // Created on first use, with its poll running for the rest of the process.
    static WidgetNotify &getInstance();
    static bool exists();

    void doneNotifyRequest();
    void clear();
    qsizetype pendingCount() const { return m_requests.size(); }

private:
    WidgetNotify();
    QHash<QString, NotifyApiInfo> m_requests;
    QTimer *m_poll = nullptr;
};

// Process-wide event bus. Nothing publishes on it or listens to it; it only exists.
class EventBus {
public:
    static EventBus &instance();

private:
    EventBus() = default;
};

class NotificationController {
public:
    // There is no application badge on the desktop: nothing to reset.
    static void resetBadgeCounter() { }
};
