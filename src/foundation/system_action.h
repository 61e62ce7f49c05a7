// Theme and language at start-up, the service's "system" frames, the hand-off of incoming
// messages to the in-app banner, and the phone-number sheet.
#pragma once

#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <optional>

#include <qcorotask.h>

class ChatListRefreshScheduler;

class SystemAction {
public:
    // Wait before a pending message shows, and how long its banner stays; tests shorten them.
    static inline std::chrono::milliseconds inAppMessageDelay { 500 };
    static inline std::chrono::milliseconds inAppMessageDuration { 5000 };

    // The one message waiting for the banner; a later message overwrites both.
    static inline std::optional<QVariantMap> pendingInAppChat;
    static inline std::optional<QVariantMap> pendingInAppMessage;

    // Runs showPendingInAppMessage after inAppMessageDelay, folding requests in between.
    static ChatListRefreshScheduler &inAppMessageScheduler();

    // Theme and language from the preferences, then the message catalog of that language.
    static QCoro::Task<> init();
    // Shows the banner of one message for inAppMessageDuration; installed by the composition
    // root, since the banner is a screen of the chat subsystem.
    using InAppBanner
        = std::function<QCoro::Task<>(const QVariantMap &chat, const QVariantMap &message)>;
    static void setInAppBanner(InAppBanner banner);
    // A "system" frame's data; only an "error" of "no-login" is acted on.
    static void handle(const QVariant &data);
    static void error(const QVariantMap &data);
    // Takes the pending message and shows it while signed in, visible and no call rings.
    static QCoro::Task<> showPendingInAppMessage();
    static void showPhoneSheet(const QStringList &phones);

    // Whether an incoming call rings (the call subsystem answers it once it is there).
    static inline std::function<bool()> isCallRinging = [] { return false; };
};
