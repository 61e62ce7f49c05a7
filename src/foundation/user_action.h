// The sign-in session: stores the login answer, starts and ends what a signed-in client runs.
#pragma once

#include "foundation/app_status.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

#include <qcorotask.h>

class UserAction {
public:
    // Calls into subsystems that sign-in and logout drive. The composition root installs them
    // as the defaults; tests replace them to record the order of the steps. Each does nothing
    // until installed.
    struct Hooks {
        std::function<void()> beginLoginSession; // messaging engine: a new session starts
        std::function<void(AppStatus)> setAppStatus; // socket: the connection status
        std::function<QCoro::Task<>()> openDatabase; // the user's database
        std::function<QCoro::Task<>(bool force)> getOfflineMessage; // conversation sync
        std::function<QCoro::Task<>()> queryChatList; // chat list from the database
        std::function<QCoro::Task<>()> updateFriendList; // contacts from the service
        std::function<bool()> isSocketOpen;
        std::function<bool()> isSocketClosedByUser;
        std::function<void()> startSocket;
        std::function<void()> markSocketClosedByUser;
        std::function<QCoro::Task<>()> closeSocket;
        std::function<void()> disposeMessaging; // messaging engine timers and state
        std::function<void()> removeTray;
        std::function<QCoro::Task<>()> removeDatabase; // deletes the user's database file
        std::function<QCoro::Task<>()> clearContactListCache;
        std::function<QCoro::Task<>()> deleteContactRows; // the stored contacts
        std::function<void()> clearWidgetNotify;
        std::function<QCoro::Task<>()> clearUserPem; // the user's key pair
        std::function<void()> startMomentPolling; // moments unread tracker
        std::function<void()> refreshMomentUnread;
        std::function<void()> endMomentSession;
    };
    static Hooks &hooks();
    // The defaults that resetHooks() puts back; members left unset do nothing.
    static void setDefaultHooks(Hooks defaults);
    // Puts every hook back to its default.
    static void resetHooks();

    // Delay before a failed init tries again; tests shorten it.
    static inline int initRetryMs = 5000;
    // The user info loaded and the signed-in services started for this session.
    static inline bool initDone = false;

    // Stores the session from the login answer's data, starts the background start-up and
    // opens the home route. Throws (storing nothing) when the answer is not a usable session.
    // `body`: the answer as it came, whose user's settings keep the service's option order.
    static QCoro::Task<> login(QVariantMap data, QByteArray body = {});
    // Loads the user info and starts the signed-in services; one retry timer while it fails.
    static QCoro::Task<> init(bool ignoreNotLogin = false);
    // True when the user info was loaded and stored.
    static QCoro::Task<bool> loadInfo(bool ignoreNotLogin = false);

    // `orderedSettings`: the user's settings groups as JSON in the service's option order, when
    // the caller has them; else the order stored before is kept while the settings are the same.
    static QCoro::Task<> update(QVariantMap record, QByteArray orderedSettings = {});
    static QCoro::Task<bool> updateData(QVariantMap user, QByteArray orderedSettings = {});
    static QCoro::Task<> updateUserData(QString key, QVariant value);
    static void updateNotifier(const QVariantMap &user);
    static QVariantMap info();
    static std::optional<QString> token();
    // Account setting name → value, over every settings group (a later group wins).
    static QVariantMap getSettings();
    // The option names of each stored settings group, in the order the service sent them (the
    // maps of info() sort them).
    static QList<QStringList> settingsOptionOrder();
    static QCoro::Task<> updateSetting(QString name, QString value);

    // Server logout first; only when the service agreed is the session cleared.
    static QCoro::Task<> logout();
    // While a sign-out of this device runs: what the service then refuses is its own doing.
    static bool isSigningOut();
    static QCoro::Task<> clearLoginInfo();
    // After the account was removed on the service: the session and the user's database.
    static QCoro::Task<> remove();

    // Whether a retry of init is waiting.
    static bool retryPending();

private:
    static QCoro::Task<> startAfterLogin(quint64 session);
    static void scheduleRetry(bool ignoreNotLogin);
    static void cancelRetry();
};
