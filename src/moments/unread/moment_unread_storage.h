// The viewer's moments read state on this device: how far likes, comments and friends' moments
// have been seen, the newest feed anchor the server named, and whether the server's cursors are
// ready. Each key is kept per viewer, so accounts on one device keep their own values.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

class MomentUnreadStorage {
public:
    static inline const QString sinceLikeKey = QStringLiteral("moment_unread_since_like_id");
    static inline const QString sinceCommentKey = QStringLiteral("moment_unread_since_comment_id");
    static inline const QString sinceFriendMomentKey
        = QStringLiteral("moment_feed_since_friend_moment_id");
    static inline const QString cursorsReadyKey
        = QStringLiteral("moment_unread_cursors_ready_for_api");
    static inline const QString lastFeedAnchorKey
        = QStringLiteral("moment_unread_last_feed_anchor_moment_id");
    static inline const QString legacyKey = QStringLiteral("moment_last_seen_max_id");
    static const QStringList &baseKeys();

    // The key under which `base` is stored for the signed-in viewer.
    static QString scoped(const QString &base);
    // userDataId, user_data_id, user_id, id of the user info, trimmed; "" when none.
    static QString viewerStorageUid();

    // These read the store: the like and comment readers first drop the legacy key.
    static qint64 getSinceLikeId();
    static qint64 getSinceCommentId();
    static qint64 getSinceFriendMomentId();
    static bool getCursorsReadyForApi();
    static qint64 getLastFeedAnchorMomentId();

    // A negative value leaves that watermark alone; no comparison with the stored values.
    static void setWatermarks(qint64 likeId, qint64 commentId);
    // These only raise the stored value (values of 0 or less change nothing).
    static void setLastFeedAnchorMomentId(qint64 value);
    // Returns whether the stored value rose.
    static bool bumpFriendFeedSeenMaxFriend(qint64 value);
    static bool bumpFriendFeedSeenFromListAndAnchor(qint64 listMax);
    // Seeds the like and comment watermarks that are still empty from the server's maxima;
    // returns whether it wrote one.
    static bool bootstrapUnreadWatermarksFromServer(qint64 maxLikeId, qint64 maxCommentId);
    // The server's read state replaces the three watermarks, also when lower; a true
    // cursors_bootstrapped sets the ready flag, a false one never clears it.
    static void applyServerReadState(const std::optional<QVariantMap> &readState);
    static void applyCursorsBootstrappedFlag(const std::optional<QVariantMap> &readState);
    static void markCursorsReadyAfterSuccessfulUnreadSync();
    // Removes the unscoped keys, those used while no viewer was known; every viewer's own
    // values stay.
    static void clearAllMomentUnreadLocal();

private:
    static void migrateLegacy();
    static qint64 readInt(const QString &base);
    static void writeInt(const QString &base, qint64 value);
};
