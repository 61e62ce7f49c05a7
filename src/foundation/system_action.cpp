/*
 * Applies the saved theme and language at start-up, turns a refused socket session into the login
 * page, and shows the in-app message banner and the phone-number sheet. A message for the banner
 * waits in two static slots, chat and message; the scheduler later runs showPendingInAppMessage,
 * which empties both before it decides whether to show them. The banner is a function installed
 * through setInAppBanner, and until that happens a pending message is taken and dropped.
 */
#include "foundation/system_action.h"

#include "foundation/app_notifier.h"
#include "foundation/app_router.h"
#include "foundation/chat_list_refresh_scheduler.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "foundation/ui.h"
#include "foundation/user_action.h"

#include <QColor>
#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

namespace {
SystemAction::InAppBanner &inAppBanner()
{
    static SystemAction::InAppBanner banner;
    return banner;
}
} // namespace

void SystemAction::setInAppBanner(InAppBanner banner)
{
    inAppBanner() = std::move(banner);
}

// Allocated on first use and left undeleted, so its destructor does not run while other statics
// are torn down at exit.
ChatListRefreshScheduler &SystemAction::inAppMessageScheduler()
{
    static auto *scheduler
        = new ChatListRefreshScheduler([] { return showPendingInAppMessage(); }, inAppMessageDelay);
    return *scheduler;
}

QCoro::Task<> SystemAction::init()
{
    const QString theme = LocalStorage::getString(QStringLiteral("theme"));
    AppNotifier::setThemeName(theme.isEmpty() ? QStringLiteral("white") : theme);

    // "zh_CN" or "en_US"; empty follows the system. A value whose language is unknown does too.
    const QString locale = LocalStorage::getString(QStringLiteral("locale"));
    if (!locale.isEmpty()) {
        // "zh_CN" gives the parts "zh" and "CN"; a bare "en" has no second part and keeps
        // AnyTerritory. An unknown language code maps to AnyLanguage, which skips the locale
        // change below.
        const QStringList parts = locale.split(QLatin1Char('_'));
        const QLocale::Language language = QLocale::codeToLanguage(parts.value(0));
        const QLocale::Territory territory
            = parts.size() > 1 ? QLocale::codeToTerritory(parts.value(1)) : QLocale::AnyTerritory;
        if (language != QLocale::AnyLanguage)
            AppNotifier::setLocaleSilently(QLocale(language, territory));
    }
    // Runs whether or not a preference was applied, and after the locale is set, so the message
    // catalog matches the language finally in force.
    syncIntlLocaleFromGlobal();
    co_return;
}

void SystemAction::handle(const QVariant &data)
{
    // Data that is not a map becomes an empty one, whose "type" reads as "", so such a frame is
    // ignored.
    const QVariantMap map = data.typeId() == QMetaType::QVariantMap ? data.toMap() : QVariantMap();
    if (map.value(QStringLiteral("type")).toString() == QLatin1String("error"))
        error(map);
}

void SystemAction::error(const QVariantMap &data)
{
    const QVariant what = data.value(QStringLiteral("data"));
    if (what.typeId() != QMetaType::QString || what.toString() != QLatin1String("no-login"))
        return;
    // A sign-out of this device is on its way: the socket refusing its session is expected.
    if (UserAction::isSigningOut())
        return;
    // The socket no longer takes the session; token, keys and socket stay until the next sign-in.
    qInfo().noquote() << "[system] session refused on the socket";
    Global::userInfo().set(QVariantMap());
    AppRouter::showLogin(QString::fromLatin1(AppRouter::sessionEndedNotice));
}

QCoro::Task<> SystemAction::showPendingInAppMessage()
{
    // Both slots are emptied before the checks, so a message that comes due during a ringing call
    // or while the app is hidden is dropped, not shown later. A message stored while the banner is
    // awaited lands in empty slots and waits for the next run.
    const std::optional<QVariantMap> chat = std::exchange(pendingInAppChat, std::nullopt);
    const std::optional<QVariantMap> message = std::exchange(pendingInAppMessage, std::nullopt);
    if (!chat || !message || isCallRinging() || !Global::isLogin() || !Global::appVisible)
        co_return;
    if (inAppBanner())
        co_await inAppBanner()(*chat, *message);
}

void SystemAction::showPhoneSheet(const QStringList &phones)
{
    QList<ActionSheetItem> items;
    for (const QString &phone : phones) {
        ActionSheetItem item;
        item.title = lg(QStringLiteral("Call %phone%"), { { QStringLiteral("phone"), phone } });
        item.textColor = QColor(0xFF2196F3);
        // The number is captured by value because the action runs after this loop has ended.
        item.action = [phone] {
            QUrl url;
            url.setScheme(QStringLiteral("tel"));
            // Set as a path, not parsed as part of a URL string, so a "#" in "*100#" stays in the
            // number and does not start a fragment.
            url.setPath(phone);
            QDesktopServices::openUrl(url);
        };
        items.append(item);
    }
    UI::showActionSheet(items, lg(QStringLiteral("Making phone calls")));
}
