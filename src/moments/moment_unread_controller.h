// The moments unread tracker: polls while a user is signed in and drives the Me badges.
#pragma once

#include "foundation/notifier.h"

#include <QObject>
#include <QTimer>

#include <qcorotask.h>

class MomentUnreadController : public QObject {
    Q_OBJECT
public:
    // Poll period; tests shorten it.
    static inline int pollIntervalMs = 30000;

    static MomentUnreadController &instance();

    // Unread likes and comments on the user's moments.
    Notifier<int> unreadCount;
    // A friend posted new moments.
    Notifier<bool> friendNew;

    // Restarts the periodic poll; each tick refreshes while a user is signed in.
    void startPolling();
    bool isPolling() const { return m_timer.isActive(); }
    // Counts the call and leaves the state as it is: the moments endpoints are not called.
    QCoro::Task<> refresh();
    int refreshCount() const { return m_refreshCount; }
    // Stops polling, zeroes the state and badges, forgets the stored watermarks.
    void onLogout();

private:
    MomentUnreadController();
    void putBadges();

    QTimer m_timer;
    int m_refreshCount = 0;
};
