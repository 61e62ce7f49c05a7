#include "moments/unread/moment_unread_controller.h"

#include "foundation/api/moment_api.h"
#include "foundation/api_value_parse.h"
#include "foundation/global.h"
#include "messaging/badge_action.h"
#include "moments/api/moment_interaction_api.h"
#include "moments/unread/moment_unread_storage.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace {
constexpr int maxAttempts = 4;
}

MomentUnreadController &MomentUnreadController::instance()
{
    static auto *c = new MomentUnreadController();
    return *c;
}

MomentUnreadController::MomentUnreadController()
{
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (eligible())
            refresh();
    });
}

bool MomentUnreadController::eligible()
{
    return Global::isLogin() || momentUnreadEligibleFromUserMap(Global::userInfo().value());
}

QString MomentUnreadController::viewerId()
{
    return apiFirstPresentText(
        Global::userInfo().value(), { "userDataId", "user_data_id", "user_id" })
        .value_or(QString());
}

void MomentUnreadController::startPolling()
{
    m_timer.stop();
    m_timer.start(pollIntervalMs);
}

QCoro::Task<ResponseMap> MomentUnreadController::askUnread()
{
    const qint64 like = MomentUnreadStorage::getSinceLikeId();
    const qint64 comment = MomentUnreadStorage::getSinceCommentId();
    const qint64 friendMoment = MomentUnreadStorage::getSinceFriendMomentId();
    return MomentApi::getMomentUnread(
        MomentUnreadStorage::getCursorsReadyForApi(), like, comment, friendMoment);
}

QCoro::Task<> MomentUnreadController::refresh()
{
    if (!eligible()) {
        m_unreadCount = 0;
        m_friendFeedNew = false;
        m_latestAuthor.clear();
    } else {
        const quint64 session = m_session;
        try {
            for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
                const bool ready = MomentUnreadStorage::getCursorsReadyForApi();
                const ResponseMap res = co_await askUnread();
                // Signed out meanwhile: the answer belongs to a session that is over.
                if (session != m_session)
                    co_return;
                if (!momentFeedApiSuccess(res.map))
                    break;
                const auto data = apiStringKeyedMap(res.data());
                if (!data)
                    break;
                const auto readState = apiStringKeyedMap(data->value(QStringLiteral("read_state")));
                if (readState)
                    MomentUnreadStorage::applyServerReadState(readState);
                MomentUnreadStorage::setLastFeedAnchorMomentId(
                    apiInt(data->value(QStringLiteral("feed_anchor_moment_id"))));
                m_friendFeedNew = apiBool(data->value(QStringLiteral("has_friend_new")));
                m_latestAuthor = apiStringKeyedMap(data->value(QStringLiteral("latest_author")))
                                     .value_or(QVariantMap());
                MomentUnreadStorage::markCursorsReadyAfterSuccessfulUnreadSync();
                // A read state from the service means its cursors exist: nothing to seed.
                const bool seeded = !readState
                    && MomentUnreadStorage::bootstrapUnreadWatermarksFromServer(
                        apiInt(data->value(QStringLiteral("max_like_id"))),
                        apiInt(data->value(QStringLiteral("max_comment_id"))));
                if (seeded && attempt < maxAttempts)
                    continue; // ask again with the seeded watermarks
                m_unreadCount = int(std::clamp<qint64>(apiInt(data->value(QStringLiteral("count"))),
                    0, std::numeric_limits<int>::max()));
                if (seeded || ready)
                    break;
            }
        } catch (...) {
            // The tracker keeps what it has; the client already showed what it shows.
        }
    }
    putBadges();
    emit changed();
}

QCoro::Task<> MomentUnreadController::pushReadCursorsToServer()
{
    if (!eligible())
        co_return;
    const quint64 session = m_session;
    try {
        const qint64 like = MomentUnreadStorage::getSinceLikeId();
        const qint64 comment = MomentUnreadStorage::getSinceCommentId();
        const qint64 friendMoment = MomentUnreadStorage::getSinceFriendMomentId();
        const ResponseMap res
            = co_await MomentApi::postMomentUnreadSync(like, comment, friendMoment);
        if (session != m_session)
            co_return;
        if (const auto data = apiStringKeyedMap(res.data()))
            MomentUnreadStorage::applyServerReadState(
                apiStringKeyedMap(data->value(QStringLiteral("read_state"))));
    } catch (...) {
    }
}

void MomentUnreadController::collectSeen(
    const QVariantMap &moment, const QString &viewer, SeenMaxima &into)
{
    bool ok = false;
    const qint64 id = apiText(moment.value(QStringLiteral("id"))).toLongLong(&ok);
    const QString author = apiText(moment.value(QStringLiteral("user_id"))).trimmed();
    if (ok && id > 0 && !author.isEmpty() && author != viewer)
        into.friendMoment = qMax(into.friendMoment, id);

    auto byOther = [&](const QString &who) { return !who.isEmpty() && who != viewer; };
    const QVariant likes = moment.value(QStringLiteral("like_users"));
    if (likes.typeId() == QMetaType::QVariantList) {
        for (const QVariant &v : likes.toList()) {
            const auto like = apiStringKeyedMap(v);
            if (!like)
                continue;
            const QVariant who = like->contains(QStringLiteral("userDataId"))
                ? like->value(QStringLiteral("userDataId"))
                : like->value(QStringLiteral("user_id"));
            if (byOther(apiText(who).trimmed()))
                into.like = qMax(into.like, apiInt(like->value(QStringLiteral("id"))));
        }
    }
    const QVariant comments = moment.value(QStringLiteral("comments"));
    if (comments.typeId() == QMetaType::QVariantList) {
        for (const QVariant &v : comments.toList()) {
            const auto c = apiStringKeyedMap(v);
            if (c && byOther(apiText(c->value(QStringLiteral("user_id"))).trimmed()))
                into.comment = qMax(into.comment, apiInt(c->value(QStringLiteral("id"))));
        }
    }
}

QCoro::Task<> MomentUnreadController::applySeen(const SeenMaxima &seen, bool friendRose)
{
    const qint64 like = MomentUnreadStorage::getSinceLikeId();
    const qint64 comment = MomentUnreadStorage::getSinceCommentId();
    if (seen.like > like || seen.comment > comment)
        MomentUnreadStorage::setWatermarks(qMax(seen.like, like), qMax(seen.comment, comment));
    else if (!friendRose)
        co_return;
    co_await pushReadCursorsToServer();
    co_await refresh();
}

QCoro::Task<> MomentUnreadController::markSeenForDisplayedMoment(QVariantMap moment)
{
    const QString viewer = viewerId();
    if (!eligible() || viewer.isEmpty())
        co_return;
    SeenMaxima seen;
    collectSeen(moment, viewer, seen);
    const bool friendRose = seen.friendMoment > 0
        && MomentUnreadStorage::bumpFriendFeedSeenMaxFriend(seen.friendMoment);
    co_await applySeen(seen, friendRose);
}

QCoro::Task<> MomentUnreadController::markSeenForDisplayedMomentsBatch(QVariantList moments)
{
    if (moments.isEmpty())
        co_return;
    const QString viewer = viewerId();
    if (!eligible() || viewer.isEmpty())
        co_return;
    SeenMaxima seen;
    for (const QVariant &v : std::as_const(moments)) {
        if (const auto moment = apiStringKeyedMap(v))
            collectSeen(*moment, viewer, seen);
    }
    const bool friendRose = seen.friendMoment >= 1
        && MomentUnreadStorage::bumpFriendFeedSeenMaxFriend(seen.friendMoment);
    co_await applySeen(seen, friendRose);
}

void MomentUnreadController::onLogout()
{
    ++m_session;
    m_timer.stop();
    m_unreadCount = 0;
    m_friendFeedNew = false;
    m_latestAuthor.clear();
    MomentUnreadStorage::clearAllMomentUnreadLocal();
    putBadges();
    emit changed();
}

void MomentUnreadController::putBadges()
{
    BadgeAction::put(m_unreadCount, QStringLiteral("moment"), QStringLiteral("my"));
    BadgeAction::put(m_unreadCount < 1 && m_friendFeedNew ? 1 : 0,
        QStringLiteral("moment_friend_new"), QStringLiteral("my"));
}
