#include "moments/moment_unread_controller.h"

#include "foundation/api_value_parse.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "messaging/badge_action.h"

#include <QSettings>

namespace {
const QStringList &watermarkKeys()
{
    static const QStringList keys {
        QStringLiteral("moment_unread_since_like_id"),
        QStringLiteral("moment_unread_since_comment_id"),
        QStringLiteral("moment_feed_since_friend_moment_id"),
        QStringLiteral("moment_unread_cursors_ready_for_api"),
        QStringLiteral("moment_unread_last_feed_anchor_moment_id"),
    };
    return keys;
}
} // namespace

MomentUnreadController &MomentUnreadController::instance()
{
    static auto *c = new MomentUnreadController();
    return *c;
}

MomentUnreadController::MomentUnreadController()
    : unreadCount(0)
    , friendNew(false)
{
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (momentUnreadEligibleFromUserMap(Global::userInfo().value()))
            refresh();
    });
}

void MomentUnreadController::startPolling()
{
    m_timer.stop();
    m_timer.start(pollIntervalMs);
}

QCoro::Task<> MomentUnreadController::refresh()
{
    if (!momentUnreadEligibleFromUserMap(Global::userInfo().value()))
        co_return;
    ++m_refreshCount;
    co_return;
}

void MomentUnreadController::onLogout()
{
    m_timer.stop();
    unreadCount.set(0);
    friendNew.set(false);
    for (const auto &key : watermarkKeys())
        LocalStorage::remove(key);
    putBadges();
}

void MomentUnreadController::putBadges()
{
    const int count = unreadCount.value();
    BadgeAction::put(count, QStringLiteral("moment"), QStringLiteral("my"));
    BadgeAction::put(count == 0 && friendNew.value() ? 1 : 0, QStringLiteral("moment_friend_new"),
        QStringLiteral("my"));
}
