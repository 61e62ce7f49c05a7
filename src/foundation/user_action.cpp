#include "foundation/user_action.h"

#include "foundation/api/user_api.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/ordered_json.h"
#include "foundation/quil_encrypt.h"
#include "foundation/request.h"
#include "foundation/widget_notify.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTimer>
#include <stdexcept>

namespace {

const QString kToken = QStringLiteral("token");
const QString kInfo = QStringLiteral("info");
const QString kPublicPem = QStringLiteral("public_pem");
const QString kPrivatePem = QStringLiteral("private_pem");

// Bumped whenever a session begins or ends, so start-up work of an ended session stops.
quint64 s_session = 0;

QTimer &retryTimer()
{
    static auto *t = [] {
        auto *timer = new QTimer();
        timer->setSingleShot(true);
        return timer;
    }();
    return *t;
}
bool s_retryIgnoreNotLogin = false;

QCoro::Task<> nothing()
{
    co_return;
}

bool isText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

bool isMap(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantMap;
}

// The service sends the code as a number or as text.
bool isCode401(const QVariant &code)
{
    if (!code.isValid() || code.isNull())
        return false;
    if (isText(code))
        return code.toString().trimmed() == QLatin1String("401");
    bool ok = false;
    const double n = code.toDouble(&ok);
    return ok && n == 401;
}

QVariantMap storedRecord()
{
    // Parsed again only when the stored text changes: the messaging engine asks who is signed
    // in for every batch it stores.
    thread_local QString lastText;
    thread_local QVariantMap lastRecord;
    thread_local bool parsed = false;
    const QString text = LocalStorage::getString(kInfo);
    if (parsed && text == lastText)
        return lastRecord;
    const QJsonDocument doc
        = QJsonDocument::fromJson((text.isEmpty() ? QStringLiteral("{}") : text).toUtf8());
    lastRecord = doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
    lastText = text;
    parsed = true;
    return lastRecord;
}

const OrderedJson::Path kStoredSettings { QStringLiteral("user"), QStringLiteral("settings") };

// Whether the JSON text `json` holds the value `v`.
bool holds(const QByteArray &json, const QVariant &v)
{
    const QJsonDocument doc = QJsonDocument::fromJson('[' + json + ']');
    return doc.isArray() && doc.array() == QJsonArray { QJsonValue::fromVariant(v) };
}

// The stored text of a session record. The maps sort every key, but the settings page shows a
// group's options in the service's order: the record's settings are stored as `orderedSettings`,
// else as stored before, whichever holds the same settings.
QString recordText(const QVariantMap &record, const QByteArray &orderedSettings)
{
    const QByteArray text = QJsonDocument::fromVariant(record).toJson(QJsonDocument::Compact);
    const QVariant settings
        = record.value(QStringLiteral("user")).toMap().value(QStringLiteral("settings"));
    if (!settings.isValid())
        return QString::fromUtf8(text);
    for (const QByteArray &ordered : { orderedSettings,
             OrderedJson::member(LocalStorage::getString(kInfo).toUtf8(), kStoredSettings) }) {
        if (!ordered.isEmpty() && holds(ordered, settings))
            return QString::fromUtf8(OrderedJson::replaced(text, kStoredSettings, ordered));
    }
    return QString::fromUtf8(text);
}

// A hook left unset does nothing (awaitable ones complete at once).
UserAction::Hooks completed(UserAction::Hooks h)
{
    auto fill = [](auto &f, auto noop) {
        if (!f)
            f = noop;
    };
    fill(h.beginLoginSession, [] {});
    fill(h.setAppStatus, [](AppStatus) {});
    fill(h.openDatabase, [] { return nothing(); });
    fill(h.getOfflineMessage, [](bool) { return nothing(); });
    fill(h.queryChatList, [] { return nothing(); });
    fill(h.updateFriendList, [] { return nothing(); });
    fill(h.isSocketOpen, [] { return false; });
    fill(h.isSocketClosedByUser, [] { return false; });
    fill(h.startSocket, [] {});
    fill(h.markSocketClosedByUser, [] {});
    fill(h.closeSocket, [] { return nothing(); });
    fill(h.disposeMessaging, [] {});
    fill(h.removeTray, [] {});
    fill(h.removeDatabase, [] { return nothing(); });
    fill(h.clearContactListCache, [] { return Global::clearContactListCacheForLogout(); });
    fill(h.deleteContactRows, [] { return nothing(); });
    fill(h.clearWidgetNotify, [] { WidgetNotify::getInstance().clear(); });
    fill(h.clearUserPem, []() -> QCoro::Task<> {
        QuilEncrypt::clearUserPem();
        co_return;
    });
    fill(h.startMomentPolling, [] {});
    fill(h.refreshMomentUnread, [] {});
    fill(h.endMomentSession, [] {});
    return h;
}

UserAction::Hooks &defaults()
{
    static UserAction::Hooks h = completed({});
    return h;
}

} // namespace

UserAction::Hooks &UserAction::hooks()
{
    static Hooks h = defaults();
    return h;
}

void UserAction::setDefaultHooks(Hooks h)
{
    defaults() = completed(std::move(h));
}

void UserAction::resetHooks()
{
    hooks() = defaults();
}

// ---------------------------------------------------------------------------------------------
// Stored session

QCoro::Task<> UserAction::update(QVariantMap record, QByteArray orderedSettings)
{
    LocalStorage::save(kToken, record.value(QStringLiteral("token")).toString());
    LocalStorage::save(kPublicPem, record.value(QStringLiteral("public_key")).toString());
    LocalStorage::save(kPrivatePem, record.value(QStringLiteral("private_key")).toString());
    // The encrypter loads the pair at first use; a new pair must not meet the old one's cache
    // (a "no-login" message keeps the old pair until the next sign-in).
    QuilEncrypt::userPublicPem.clear();
    QuilEncrypt::userPrivatePem.clear();
    LocalStorage::save(kInfo, recordText(record, orderedSettings));
    updateNotifier(record.value(QStringLiteral("user")).toMap());
    co_return;
}

QCoro::Task<bool> UserAction::updateData(QVariantMap user, QByteArray orderedSettings)
{
    const QString text = LocalStorage::getString(kInfo);
    if (text.isEmpty())
        co_return false;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        co_return false;
    QVariantMap record = doc.object().toVariantMap();
    for (const char *key : { "token", "public_key", "private_key" })
        if (!isText(record.value(QString::fromLatin1(key))))
            co_return false;
    record.insert(QStringLiteral("user"), user);
    co_await update(record, orderedSettings);
    co_return true;
}

QCoro::Task<> UserAction::updateUserData(QString key, QVariant value)
{
    QVariantMap user = info();
    user.insert(key, value);
    co_await updateData(user);
}

void UserAction::updateNotifier(const QVariantMap &user)
{
    Global::userInfo().set(user);
}

QVariantMap UserAction::info()
{
    const QVariant user = storedRecord().value(QStringLiteral("user"));
    return isMap(user) ? user.toMap() : QVariantMap();
}

std::optional<QString> UserAction::token()
{
    const QVariant t = LocalStorage::get(kToken);
    if (!t.isValid() || t.isNull())
        return std::nullopt;
    return t.toString();
}

QVariantMap UserAction::getSettings()
{
    QVariantMap result;
    for (const QVariant &group :
        Global::userInfo().value().value(QStringLiteral("settings")).toList()) {
        const QVariantMap options = group.toMap().value(QStringLiteral("options")).toMap();
        for (auto it = options.cbegin(); it != options.cend(); ++it)
            result.insert(it.key(), it.value().toMap().value(QStringLiteral("value")));
    }
    return result;
}

QList<QStringList> UserAction::settingsOptionOrder()
{
    const QByteArray settings
        = OrderedJson::member(LocalStorage::getString(kInfo).toUtf8(), kStoredSettings);
    QList<QStringList> order;
    const qsizetype groups = info().value(QStringLiteral("settings")).toList().size();
    for (qsizetype g = 0; g < groups; ++g)
        order.append(OrderedJson::keys(settings, { qlonglong(g), QStringLiteral("options") }));
    return order;
}

QCoro::Task<> UserAction::updateSetting(QString name, QString value)
{
    co_await UserApi::updateSettings(name, value);
    co_await loadInfo();
}

// ---------------------------------------------------------------------------------------------
// Sign-in

QCoro::Task<> UserAction::login(QVariantMap data, QByteArray body)
{
    // A half-formed answer would leave a session that cannot talk to the service.
    const bool usable = isMap(data.value(QStringLiteral("user")))
        && isText(data.value(QStringLiteral("token")))
        && !data.value(QStringLiteral("token")).toString().isEmpty()
        && isText(data.value(QStringLiteral("public_key")))
        && !data.value(QStringLiteral("public_key")).toString().isEmpty()
        && isText(data.value(QStringLiteral("private_key")))
        && !data.value(QStringLiteral("private_key")).toString().isEmpty();
    if (!usable) {
        qWarning().noquote() << "[user_action] the login answer is not a usable session";
        throw std::runtime_error("invalid login answer");
    }
    cancelRetry();
    const QByteArray orderedSettings = OrderedJson::member(
        body, { QStringLiteral("data"), QStringLiteral("user"), QStringLiteral("settings") });
    co_await update(data, orderedSettings);
    const quint64 session = ++s_session;
    hooks().beginLoginSession();
    initDone = false;
    hooks().setAppStatus(AppStatus::connecting);
    startAfterLogin(session);
    co_await AppRouter::switchTo();
}

QCoro::Task<> UserAction::startAfterLogin(quint64 session)
{
    try {
        co_await hooks().openDatabase();
        if (session != s_session)
            co_return;
        hooks().getOfflineMessage(true);
        co_await hooks().queryChatList();
        if (session != s_session)
            co_return;
        co_await init();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[user_action] 登录后后台初始化失败" << e.what();
    } catch (...) {
        qWarning().noquote() << "[user_action] 登录后后台初始化失败";
    }
}

QCoro::Task<> UserAction::init(bool ignoreNotLogin)
{
    if (initDone) {
        if (Global::isLogin() && !hooks().isSocketOpen())
            hooks().startSocket();
        co_return;
    }
    updateNotifier(info());
    const quint64 session = s_session;
    const bool loaded = co_await loadInfo(ignoreNotLogin);
    if (session != s_session)
        co_return;
    if (loaded) {
        initDone = true;
        [](std::function<QCoro::Task<>()> sync) -> QCoro::Task<> {
            try {
                co_await sync();
            } catch (const std::exception &e) {
                qWarning().noquote() << "[user_action] 登录后同步通讯录失败: " << e.what();
            } catch (...) {
                qWarning().noquote() << "[user_action] 登录后同步通讯录失败: ";
            }
        }(hooks().updateFriendList);
        hooks().startSocket();
        hooks().startMomentPolling();
    } else if (Global::isLogin()) {
        scheduleRetry(ignoreNotLogin);
    }
}

void UserAction::scheduleRetry(bool ignoreNotLogin)
{
    // One timer at most: a failure while a retry waits only re-arms it.
    s_retryIgnoreNotLogin = ignoreNotLogin;
    auto &timer = retryTimer();
    timer.disconnect();
    QObject::connect(&timer, &QTimer::timeout, [] {
        if (Global::isLogin())
            init(s_retryIgnoreNotLogin);
    });
    timer.start(initRetryMs);
}

void UserAction::cancelRetry()
{
    retryTimer().stop();
}

bool UserAction::retryPending()
{
    return retryTimer().isActive();
}

QCoro::Task<bool> UserAction::loadInfo(bool ignoreNotLogin)
{
    const quint64 session = s_session;
    try {
        const ResponseMap res = co_await UserApi::userInfo(ignoreNotLogin);
        // Start-up does not wait for this answer: a sign-in or logout may have come first, and
        // the answer (asked with the token of then) is not the new session's.
        if (session != s_session)
            co_return false;
        if (isCode401(res.value(QStringLiteral("code")))) {
            // The REST client may have ended this session already for the same answer.
            if (token() || Global::isLogin())
                co_await clearLoginInfo();
            co_return false;
        }
        const QVariant data = res.data();
        if (res.value(QStringLiteral("status")).toString() != QLatin1String("error")
            && isMap(data)) {
            // Awaited into a named value: g++ 12 never frees the awaited frame of a co_await
            // inside a condition.
            const QByteArray orderedSettings = OrderedJson::member(
                res.body, { QStringLiteral("data"), QStringLiteral("settings") });
            const bool stored = co_await updateData(data.toMap(), orderedSettings);
            if (!stored)
                co_return false;
            hooks().refreshMomentUnread();
            co_return true;
        }
        co_return false;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[user_action]=================加载用户信息出错" << e.what();
    } catch (...) {
        qWarning().noquote() << "[user_action]=================加载用户信息出错";
    }
    co_return false;
}

// ---------------------------------------------------------------------------------------------
// Sign-out

namespace {
int s_signingOut = 0;
} // namespace

bool UserAction::isSigningOut()
{
    return s_signingOut > 0;
}

QCoro::Task<> UserAction::logout()
{
    ++s_signingOut;
    const auto done = qScopeGuard([] { --s_signingOut; });
    // Requests of this session still on their way meet a 401 once the service has signed it out;
    // that is no session ended elsewhere.
    Request::sessionEnding();
    try {
        co_await UserApi::userLogout();
    } catch (...) {
        Request::sessionContinues();
        qWarning().noquote() << "[user_action] 退出登陆失败";
        co_return;
    }
    hooks().removeTray();
    co_await clearLoginInfo();
    // Not awaited: it completes only when the login page closes.
    const QString login = QStringLiteral("/pages/login");
    AppRouter::navigateTo(
        login, NavigateOptions().clearingStack().inContext(AppRouter::rootNavigator()));
}

QCoro::Task<> UserAction::clearLoginInfo()
{
    // Requests of this session still on their way meet a 401 now; the session ends once.
    Request::sessionEnding();
    ++s_session;
    cancelRetry();
    hooks().endMomentSession();
    co_await hooks().clearContactListCache();
    hooks().markSocketClosedByUser();
    initDone = false;
    Global::userInfo().set({});
    hooks().clearWidgetNotify();
    hooks().disposeMessaging();
    co_await hooks().closeSocket();
    LocalStorage::remove(kToken);
    LocalStorage::remove(kInfo);
    co_await hooks().clearUserPem();
    AppRouter::tabPageName().set(QStringLiteral("index"));
}

namespace {
// One step of the clean-up after account removal: a failure is logged and the next step runs.
void removalStep(const char *name, const std::function<void()> &run)
{
    try {
        run();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[user_action] account removal:" << name << "failed:" << e.what();
    } catch (...) {
        qWarning().noquote() << "[user_action] account removal:" << name << "failed";
    }
}

QCoro::Task<> removalTask(const char *name, std::function<QCoro::Task<>()> run)
{
    try {
        co_await run();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[user_action] account removal:" << name << "failed:" << e.what();
    } catch (...) {
        qWarning().noquote() << "[user_action] account removal:" << name << "failed";
    }
}
} // namespace

QCoro::Task<> UserAction::remove()
{
    // The account is already gone on the service: every step runs, whatever failed before it,
    // so nothing of the removed account stays behind. Tasks are named locals (see g++ 12).
    ++s_session;
    cancelRetry();
    removalStep("moments", hooks().endMomentSession);
    auto contacts = removalTask("contacts", hooks().clearContactListCache);
    co_await std::move(contacts);
    removalStep("socket", hooks().markSocketClosedByUser);
    initDone = false;
    removalStep("notifications", hooks().clearWidgetNotify);
    // As at logout: nothing of the engine or the tray may still use the database being deleted.
    removalStep("messaging", hooks().disposeMessaging);
    removalStep("tray", hooks().removeTray);
    auto socket = removalTask("socket", hooks().closeSocket);
    co_await std::move(socket);
    auto database = removalTask("database", hooks().removeDatabase);
    co_await std::move(database);
    LocalStorage::remove(kToken);
    LocalStorage::remove(kInfo);
    auto keys = removalTask("key pair", hooks().clearUserPem);
    co_await std::move(keys);
    Global::userInfo().set({});
    AppRouter::tabPageName().set(QStringLiteral("index"));
}
