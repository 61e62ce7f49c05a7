/*
 * Holds the client's process-wide state, runs start-up and gives pages shared helpers. Start-up
 * waits for theme and language, fills the system information, then starts the session, at once or
 * after the first frame, and does not wait for it. State is created on first use, and its
 * notifiers are never deleted here, so references to them stay good. Life-cycle events switch the
 * visible flag, and coming back to the foreground starts a message sync once the home page is
 * shown.
 */
#include "foundation/global.h"

#include "foundation/console.h"
#include "foundation/text_selection_owner.h"

#include "foundation/system_action.h"

#include "foundation/api/app_api.h"
#include "foundation/app_life_listener.h"
#include "foundation/app_notifier.h"
#include "foundation/im_app.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/request.h"
#include "foundation/route_observer.h"
#include "foundation/session_start.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "foundation/user_action.h"
#include "foundation/widget_notify.h"
#include "platform/system_launcher.h"

#include "build_config.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSysInfo>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// The steps of start-up and of session clearing; what lies above foundation comes through the
// session's hooks, which the composition root fills.

// Theme and locale, then the catalog of that language.
QCoro::Task<> initSystemActions()
{
    co_await SystemAction::init();
}

// No session survives a restart, so the session finds nobody signed in. Nobody awaits it: the
// first window never waits on the network, and the user info is applied when it arrives.
QCoro::Task<> initSession()
{
    // Both catches are needed: the callers drop the task, so an exception that left this function
    // would reach nobody.
    try {
        co_await UserAction::init(true);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[global] the session did not start:" << e.what();
    } catch (...) {
        qWarning().noquote() << "[global] the session did not start";
    }
}

// Polled like the first-frame flag; a window that never draws still gets its session.
void initSessionAfterFirstFrame()
{
    if (Global::firstFrameRasterized) {
        initSession();
        return;
    }
    // The application is the parent, not a window, so the poll outlives any window and needs the
    // application object to exist.
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(Global::firstFramePollMs);
    QElapsedTimer waited;
    waited.start();
    // waited is copied after start(), so the copy keeps the starting moment. Frame and time limit
    // are looked at only on a tick, so the session can begin up to one interval late.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, waited] {
        if (!Global::firstFrameRasterized && waited.elapsed() < SessionStart::maxWaitMs)
            return;
        // deleteLater() takes effect only back in the event loop; stopping first keeps another
        // tick from starting a second session.
        timer->stop();
        timer->deleteLater();
        initSession();
    });
    timer->start();
}

// Read once, in Global::init(); setting it after that does not move a session start already
// chosen.
bool afterFirstFrameFlag = false;

bool socketClosedByUser()
{
    return UserAction::hooks().isSocketClosedByUser();
}

// The conversation sync without force, not awaited.
void startOfflineCatchUp()
{
    UserAction::hooks().getOfflineMessage(false);
}

void closeSocketOnExit()
{
    UserAction::hooks().closeSocket();
}

QCoro::Task<QVariant> fetchAppUpdate()
{
    const ResponseMap res = co_await AppApi::checkAppUpdate();
    co_return res.data();
}

QCoro::Task<> deleteAllContactRows()
{
    co_await UserAction::hooks().deleteContactRows();
}

void lifeLine(const char *text)
{
    qCInfo(lcTrace).noquote() << "[lifecycle]" << QString::fromUtf8(text);
}

} // namespace

// --- Navigators ------------------------------------------------------------------------------

QPointer<MyNavigator> &Global::navigatorKey()
{
    // A QPointer turns null when the navigator is destroyed, so the tests in getContext() and
    // getInnerContext() hold during shut-down too.
    static QPointer<MyNavigator> p;
    return p;
}

QPointer<MyNavigator> &Global::innerNavigatorKey()
{
    static QPointer<MyNavigator> p;
    return p;
}

QWidget *Global::getContext()
{
    MyNavigator *nav = navigatorKey().data();
    // Asking too early is a programming error and throws; callers that may run before the root
    // navigator exists must check navigatorKey() first.
    if (!nav)
        throw std::logic_error("the root navigator does not exist yet");
    // The top-level window around the navigator, not the navigator itself.
    return nav->window();
}

QWidget *Global::getInnerContext()
{
    MyNavigator *pane = innerNavigatorKey().data();
    // Until the inner pane is mounted, pages get the root window. That fallback throws like
    // getContext() when there is no root navigator.
    if (pane && pane->isMounted())
        return pane;
    return getContext();
}

RouteObserver &Global::innerRouteObserver()
{
    // Allocated and never freed: a page destroyed late in shut-down can still unsubscribe,
    // whatever order static objects are destroyed in. The notifiers below are kept the same way.
    static auto *o = new RouteObserver;
    return *o;
}

// --- State -----------------------------------------------------------------------------------

QVariantMap &Global::systemInfo()
{
    static QVariantMap m;
    return m;
}

Notifier<QVariantMap> &Global::userInfo()
{
    static auto *n = new Notifier<QVariantMap>();
    return *n;
}

Notifier<QVariantList> &Global::chatList()
{
    static auto *n = new Notifier<QVariantList>();
    return *n;
}

Notifier<QVariantList> &Global::contactList()
{
    static auto *n = new Notifier<QVariantList>();
    return *n;
}

namespace {
QHash<QString, Notifier<QVariantMap> *> &chatUsers()
{
    // Holds pointers, not notifiers: the hash may move its entries as it grows, while references
    // handed out must stay good.
    static QHash<QString, Notifier<QVariantMap> *> h;
    return h;
}
} // namespace

Notifier<QVariantMap> &Global::chatUserInfo(const QString &key)
{
    auto &h = chatUsers();
    auto it = h.find(key);
    // Asking for an unknown key creates an empty notifier, so a page can listen before the data
    // arrives. Use hasChatUserInfo() to look without creating one.
    if (it == h.end())
        it = h.insert(key, new Notifier<QVariantMap>());
    return *it.value();
}

bool Global::hasChatUserInfo(const QString &key)
{
    // True as soon as chatUserInfo() has been called for the key, even if no data was ever set.
    return chatUsers().contains(key);
}

Notifier<AppStatus> &Global::appStatus()
{
    // Begins as connecting, so listeners have a status to show before the first real change.
    static auto *n = new Notifier<AppStatus>(AppStatus::connecting);
    return *n;
}

QVariantMap &Global::searchUser()
{
    static QVariantMap m;
    return m;
}

// --- Start-up --------------------------------------------------------------------------------

void SessionStart::setAfterFirstFrame(bool after)
{
    afterFirstFrameFlag = after;
}

bool SessionStart::afterFirstFrame()
{
    return afterFirstFrameFlag;
}

QCoro::Task<> Global::init()
{
    co_await initSystemActions();
    initSystemInfo();
    if (SessionStart::afterFirstFrame())
        initSessionAfterFirstFrame();
    else
        initSession();
    // A poll of its own, apart from the session's: this one only decides whether the app counts as
    // visible.
    checkFirstFrame();
}

void Global::initSystemInfo()
{
    QVariantMap &m = systemInfo();
    if (!m.isEmpty())
        return; // filled once per process
    m.insert(QStringLiteral("app_version"), QString::fromUtf8(BuildConfig::appVersion));
    m.insert(QStringLiteral("app_build"), QString::fromUtf8(BuildConfig::appBuild));
#if defined(Q_OS_WIN)
    // Qt's kernelType() says "winnt" on Windows, so the name is set by hand there; elsewhere it
    // gives names such as "linux" or "darwin".
    m.insert(QStringLiteral("system"), QStringLiteral("windows"));
#else
    m.insert(QStringLiteral("system"), QSysInfo::kernelType());
#endif
    m.insert(QStringLiteral("system_version"), QSysInfo::prettyProductName());
    // May write to local storage: the first call on a device makes the id and saves it.
    m.insert(QStringLiteral("device_uuid"), uuid());
    m.insert(QStringLiteral("device_name"),
        deviceNameFrom(
            prettyHostName(), QSysInfo::machineHostName(), QSysInfo::prettyProductName()));
}

QString Global::prettyHostName()
{
#if defined(Q_OS_LINUX)
    // The name the desktop's settings show and let the user change ("Device name").
    QFile info(QStringLiteral("/etc/machine-info"));
    // The file is optional. Without it the result is empty and deviceNameFrom() goes on to the
    // host name.
    if (!info.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!info.atEnd()) {
        const QString line = QString::fromUtf8(info.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
            continue;
        // 16 is the length of "PRETTY_HOSTNAME=".
        QString value = line.mid(16);
        // Removes one pair of matching quotes: "My PC" in quotes becomes My PC. The size test
        // keeps a lone quote mark from counting as both the opening and the closing one.
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith('\''))
            && value.endsWith(value.front()))
            value = value.mid(1, value.size() - 2);
        // The first matching line decides; later ones are not read.
        return value.trimmed();
    }
#endif
    return {};
}

QString Global::deviceNameFrom(
    const QString &prettyHostName, const QString &hostName, const QString &systemName)
{
    // Order of choice: the name the user gave, then the host name, then the system's name. With
    // "", "localhost.localdomain" and "Some Linux" the result is "Some Linux", while a host called
    // "localhost2" is kept.
    if (!prettyHostName.trimmed().isEmpty())
        return prettyHostName.trimmed();
    const QString host = hostName.trimmed();
    // A host that was never named tells the user nothing; the system's name does a little.
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || host.startsWith(QLatin1String("localhost."), Qt::CaseInsensitive))
        return systemName.trimmed();
    return host;
}

QString Global::uuid()
{
    const QString key = QStringLiteral("device_uuid");
    // A stored id is returned unchanged, so the id stays the same across restarts for as long as
    // local storage keeps it.
    const QString stored = LocalStorage::getString(key);
    if (!stored.isEmpty())
        return stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    LocalStorage::save(key, made);
    return made;
}

AppLifeListener *Global::createAppLifeListener(QObject *parent)
{
    AppLifeListener::Callbacks c;
    // Regaining focus is what marks the app visible again and catches up on messages; onShow below
    // only logs.
    c.onResume = [] {
        lifeLine("=============我获取焦点了");
        showAppHandler();
    };
    // Losing focus is enough to count as not visible, even if the window is still on the screen.
    c.onInactive = [] {
        lifeLine("=============onInactive");
        appVisible = false;
    };
    c.onHide = [] {
        lifeLine("=============我隐藏了");
        appVisible = false;
    };
    c.onShow = [] { lifeLine("=============我显示了"); };
    c.onPause = [] { lifeLine("=============我暂停了"); };
    c.onRestart = [] { lifeLine("=============我重启了"); };
    c.onDetach = [] {
        lifeLine("=============我退出了");
        closeSocketOnExit();
    };
    // The parent, when given, deletes the listener; with none, that is left to the caller.
    return new AppLifeListener(std::move(c), parent);
}

void Global::checkFirstFrame()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(firstFramePollMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        // No time limit here, unlike the session's poll: as long as no frame is drawn, the flag is
        // left alone.
        if (!firstFrameRasterized)
            return;
        timer->stop();
        timer->deleteLater();
        // If another application is in front when the first frame comes, the flag stays as it was,
        // and onResume sets it later.
        if (QGuiApplication::applicationState() == Qt::ApplicationActive)
            appVisible = true;
    });
    timer->start();
}

void Global::showAppHandler()
{
    // Set in any case; the sync below also needs the home page to be shown and a socket the user
    // has not closed.
    appVisible = true;
    if (homeShown && !socketClosedByUser()) {
        startOfflineCatchUp();
        WidgetNotify::getInstance().doneNotifyRequest();
    }
}

// --- Questions -------------------------------------------------------------------------------

bool Global::isLogin()
{
    const auto &info = userInfo().value();
    auto it = info.constFind(QStringLiteral("username"));
    // Tests for presence, not content: a missing or null username means signed out, an empty
    // string does not.
    return !info.isEmpty() && it != info.cend() && !it->isNull();
}

QString Global::getSystemLanguage()
{
    // The language alone, without script or country: every form of Chinese gives "zh".
    return QLocale::languageToCode(resolveAppMaterialLocale(AppNotifier::locale()).language());
}

// --- Helpers for pages -----------------------------------------------------------------------

void Global::hideTextToolbar()
{
    TextSelectionOwner::instance().clear();
    // Copied to a plain pointer before the shared one is cleared. Clearing first means that a call
    // coming back here from a selection change below finds nothing to do.
    QWidget *w = textToolbarState;
    textToolbarState.clear();
    if (!w)
        return;
    if (auto *line = qobject_cast<QLineEdit *>(w)) {
        line->deselect();
        line->setCursorPosition(0);
    } else if (auto *edit = qobject_cast<QTextEdit *>(w)) {
        QTextCursor c = edit->textCursor();
        // setPosition() moves the anchor along with the cursor, which drops the selection.
        // textCursor() returned a copy, so nothing changes in the widget until setTextCursor().
        c.setPosition(0);
        edit->setTextCursor(c);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
        QTextCursor c = plain->textCursor();
        c.setPosition(0);
        plain->setTextCursor(c);
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        label->setSelection(0, 0);
    }
}

namespace {
RouteObserver &routeObserverFor()
{
    // Subscribing and unsubscribing both choose their observer here; if they chose differently, a
    // page would stay subscribed.
    return Global::isPc() ? Global::innerRouteObserver() : ImApp::routeObserver();
}
} // namespace

void Global::routeObserverSubscribe(RouteAware *page, QWidget *context)
{
    routeObserverFor().subscribe(RouteObserver::routeOf(context), page);
}

void Global::routeObserverUnSubscribe(QWidget *context)
{
    // The subscription is found by route, not by page, so context must still lead to the route it
    // had when subscribing.
    routeObserverFor().unsubscribe(RouteObserver::routeOf(context));
}

QWidget *Global::fgb(NotifierBase &holder, std::function<QWidget *()> builder, QWidget *parent)
{
    auto *host = new QWidget(parent);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The whole child is built anew at each change, so anything it kept itself, such as a scroll
    // position, is lost.
    auto rebuild = [host, layout, builder = std::move(builder)] {
        // takeAt() hands over the layout item, and deleting that leaves its widget alive, so both
        // are deleted. This happens at once: pointers into the old child are dead after a change.
        while (QLayoutItem *item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // The builder may return null; the host is then left empty until the next change.
        if (QWidget *child = builder()) {
            child->setParent(host);
            layout->addWidget(child);
        }
    };
    rebuild();
    // With host as the context object the connection ends when host is destroyed, so rebuild never
    // touches a deleted layout.
    QObject::connect(&holder, &NotifierBase::changed, host, rebuild);
    return host;
}

QCoro::Task<> Global::clearContactListCacheForLogout()
{
    if (resetContactListOwner)
        resetContactListOwner();
    // Emptied before the first wait, so pages listening to the list lose the contacts at once,
    // however long the table takes.
    contactList().set(QVariantList());
    try {
        co_await deleteAllContactRows();
    } catch (...) {
        // The table is emptied again at the next sync; logout must go on.
    }
}

QCoro::Task<> Global::checkUpdate()
{
    try {
        const QVariant data = co_await fetchAppUpdate();
        showUpdate(data);
    } catch (...) {
        // The request layer has shown its own message.
    }
}

void Global::showUpdate(const QVariant &data)
{
    // Only a map describes an update; any other answer, null included, opens no dialog.
    if (data.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap d = data.toMap();

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(ri(30), ri(30), ri(30), ri(30));
    column->setSpacing(ri(15));
    QFont font;
    font.setPixelSize(spi(28));
    // Version "1.2.0" with build 7 reads "Version: 1.2.0(7)" where the label is in English.
    const QString version = lg(QStringLiteral("Version")) + QStringLiteral(": ")
        + d.value(QStringLiteral("version")).toString() + QLatin1Char('(')
        + d.value(QStringLiteral("build")).toString() + QLatin1Char(')');
    const QString text = lg(QStringLiteral("Update content")) + QStringLiteral(":\n")
        + d.value(QStringLiteral("text")).toString();
    for (const QString &line : { version, text }) {
        auto *label = new QLabel(line, content);
        // The text comes from the server; as plain text, any markup in it is shown as typed and
        // not interpreted.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setFont(font);
        column->addWidget(label);
    }

    const QVariant status = d.value(QStringLiteral("update_status"));
    const bool numeric = status.typeId() == QMetaType::Int || status.typeId() == QMetaType::LongLong
        || status.typeId() == QMetaType::Double || status.typeId() == QMetaType::UInt
        || status.typeId() == QMetaType::ULongLong;
    const bool forced = numeric && status.toDouble() == 2;

    ConfirmOptions o;
    o.title = lg(QStringLiteral("Discover a new version"));
    o.contentWidget = content;
    o.confirmText = lg(QStringLiteral("Upgrade"));
    // A forced update has no cancel button.
    o.showCancel = !forced;
    o.backOnConfirm = false;
    const QUrl file(d.value(QStringLiteral("file")).toString());
    UI::confirm(
        QString(),
        [file] {
            // openUrl() hands the address to the system, which would also act on schemes such as
            // file. A missing address has an empty scheme and stops here too.
            const QString scheme = file.scheme().toLower();
            if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
                qWarning() << "[update] the download address is not a web address; not opened";
                return;
            }
            SystemLauncher::instance().openUrl(file);
        },
        o);
}
