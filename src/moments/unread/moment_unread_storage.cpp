#include "moments/unread/moment_unread_storage.h"

#include "foundation/api_value_parse.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "moments/api/moment_helpers.h"

#include <QRegularExpression>

const QStringList &MomentUnreadStorage::baseKeys()
{
    static const QStringList keys {
        sinceLikeKey,
        sinceCommentKey,
        sinceFriendMomentKey,
        cursorsReadyKey,
        lastFeedAnchorKey,
    };
    return keys;
}

QString MomentUnreadStorage::viewerStorageUid()
{
    return viewerMomentUserDataId().value_or(QString());
}

QString MomentUnreadStorage::scoped(const QString &base)
{
    static const QRegularExpression unsafe(QStringLiteral("[^a-zA-Z0-9_-]"));
    const QString uid = viewerStorageUid();
    if (uid.isEmpty())
        return base;
    return base + QStringLiteral("__") + QString(uid).replace(unsafe, QStringLiteral("_"));
}

void MomentUnreadStorage::migrateLegacy()
{
    if (LocalStorage::get(legacyKey).isValid())
        LocalStorage::remove(legacyKey);
}

qint64 MomentUnreadStorage::readInt(const QString &base)
{
    return apiInt(LocalStorage::get(scoped(base)));
}

void MomentUnreadStorage::writeInt(const QString &base, qint64 value)
{
    LocalStorage::save(scoped(base), value);
}

qint64 MomentUnreadStorage::getSinceLikeId()
{
    migrateLegacy();
    return readInt(sinceLikeKey);
}

qint64 MomentUnreadStorage::getSinceCommentId()
{
    migrateLegacy();
    return readInt(sinceCommentKey);
}

qint64 MomentUnreadStorage::getSinceFriendMomentId()
{
    return readInt(sinceFriendMomentKey);
}

bool MomentUnreadStorage::getCursorsReadyForApi()
{
    return apiBool(LocalStorage::get(scoped(cursorsReadyKey)));
}

qint64 MomentUnreadStorage::getLastFeedAnchorMomentId()
{
    return readInt(lastFeedAnchorKey);
}

void MomentUnreadStorage::setWatermarks(qint64 likeId, qint64 commentId)
{
    if (likeId >= 0)
        writeInt(sinceLikeKey, likeId);
    if (commentId >= 0)
        writeInt(sinceCommentKey, commentId);
}

void MomentUnreadStorage::setLastFeedAnchorMomentId(qint64 value)
{
    if (value > 0 && value > getLastFeedAnchorMomentId())
        writeInt(lastFeedAnchorKey, value);
}

bool MomentUnreadStorage::bumpFriendFeedSeenMaxFriend(qint64 value)
{
    if (value <= 0 || value <= getSinceFriendMomentId())
        return false;
    writeInt(sinceFriendMomentKey, value);
    return true;
}

bool MomentUnreadStorage::bumpFriendFeedSeenFromListAndAnchor(qint64 listMax)
{
    return bumpFriendFeedSeenMaxFriend(qMax(listMax, getLastFeedAnchorMomentId()));
}

bool MomentUnreadStorage::bootstrapUnreadWatermarksFromServer(qint64 maxLikeId, qint64 maxCommentId)
{
    migrateLegacy();
    const qint64 like = readInt(sinceLikeKey);
    const qint64 comment = readInt(sinceCommentKey);
    bool wrote = false;
    if (like <= 0 && maxLikeId >= 1) {
        writeInt(sinceLikeKey, maxLikeId);
        wrote = true;
    }
    if (comment <= 0 && maxCommentId >= 1) {
        writeInt(sinceCommentKey, maxCommentId);
        wrote = true;
    }
    return wrote;
}

void MomentUnreadStorage::applyServerReadState(const std::optional<QVariantMap> &readState)
{
    if (!readState || readState->isEmpty())
        return;
    writeInt(sinceLikeKey, apiInt(readState->value(QStringLiteral("since_like_id"))));
    writeInt(sinceCommentKey, apiInt(readState->value(QStringLiteral("since_comment_id"))));
    writeInt(
        sinceFriendMomentKey, apiInt(readState->value(QStringLiteral("since_friend_moment_id"))));
    applyCursorsBootstrappedFlag(readState);
}

void MomentUnreadStorage::applyCursorsBootstrappedFlag(const std::optional<QVariantMap> &readState)
{
    if (readState && !readState->isEmpty()
        && apiBool(readState->value(QStringLiteral("cursors_bootstrapped"))))
        markCursorsReadyAfterSuccessfulUnreadSync();
}

void MomentUnreadStorage::markCursorsReadyAfterSuccessfulUnreadSync()
{
    LocalStorage::save(scoped(cursorsReadyKey), true);
}

void MomentUnreadStorage::clearAllMomentUnreadLocal()
{
    for (const QString &key : baseKeys())
        LocalStorage::remove(key);
}
