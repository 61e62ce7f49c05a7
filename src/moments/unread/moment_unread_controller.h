// The moments unread tracker: polls the service while a user is signed in, keeps the read
// cursors in step with it, and drives the Me badges "moment" and "moment_friend_new".
#pragma once

#include "foundation/request.h"

#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <qcorotask.h>

class MomentUnreadController : public QObject {
    Q_OBJECT
public:
    // Poll period; tests shorten it.
    static inline int pollIntervalMs = 30000;

    static MomentUnreadController &instance();

    // Unread likes and comments on the viewer's moments.
    int unreadCount() const { return m_unreadCount; }
    // Friends posted moments newer than the viewer has seen.
    bool friendFeedNew() const { return m_friendFeedNew; }
    // The newest such author: userDataId (or user_data_id), name, avatar; empty when none.
    QVariantMap latestAuthor() const { return m_latestAuthor; }

    // Replaces the periodic poll; each tick refreshes while the viewer is eligible. It does not
    // refresh at once.
    void startPolling();
    bool isPolling() const { return m_timer.isActive(); }
    // The service's unread counts since the stored watermarks.
    static QCoro::Task<ResponseMap> askUnread();
    // The unread poll; never fails. Republishes the badges and emits changed() at the end, also
    // after a failure (the values already read stay).
    QCoro::Task<> refresh();
    // Sends the local watermarks to the service and applies its read state; never fails.
    QCoro::Task<> pushReadCursorsToServer();
    // Raises the watermarks from moments shown to the viewer (never from the viewer's own
    // moments, likes or comments); pushes and refreshes once when anything rose. Failures of the
    // preferences store reach the caller.
    QCoro::Task<> markSeenForDisplayedMoment(QVariantMap moment);
    QCoro::Task<> markSeenForDisplayedMomentsBatch(QVariantList moments);
    // Stops polling, zeroes the values and badges, forgets the unscoped watermarks.
    void onLogout();

signals:
    void changed();

private:
    struct SeenMaxima {
        qint64 friendMoment = 0;
        qint64 like = 0;
        qint64 comment = 0;
    };

    MomentUnreadController();
    static bool eligible();
    static QString viewerId();
    static void collectSeen(const QVariantMap &moment, const QString &viewer, SeenMaxima &into);
    // Steps shared by both mark-seen forms, after the maxima are known.
    QCoro::Task<> applySeen(const SeenMaxima &seen, bool friendRose);
    void putBadges();

    QTimer m_timer;
    // Rises at each logout, so that an answer to an earlier session changes nothing.
    quint64 m_session = 0;
    int m_unreadCount = 0;
    bool m_friendFeedNew = false;
    QVariantMap m_latestAuthor;
};
