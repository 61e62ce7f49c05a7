// The names pages know process-wide state and helpers by. Each concern has its own holder;
// these forward to it.
#pragma once

#include "foundation/app_status.h"
#include "foundation/chat_state.h"
#include "foundation/client_lifecycle.h"
#include "foundation/device_info.h"
#include "foundation/file_kinds.h"
#include "foundation/file_opener.h"
#include "foundation/image_cache.h"
#include "foundation/navigators.h"
#include "foundation/notifier.h"
#include "foundation/notifier_view.h"
#include "foundation/text_toolbar.h"
#include "foundation/update_check.h"
#include "foundation/user_state.h"
#include "foundation/web_address.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>
#include <functional>

#include <qcorotask.h>

class AppLifeListener;
class MyNavigator;
class QAbstractNetworkCache;
class RouteAware;
class RouteObserver;

// Holds no changeable state of its own. The methods pass calls on, and the reference members are
// second names for the holders' variables: writing Global::homeShown writes
// ClientLifecycle::homeShown. New state belongs in a holder, with a forwarding name here.
class Global {
public:
    // --- Navigators (Navigators) --------------------------------------------------------------
    static QPointer<MyNavigator> &navigatorKey() { return Navigators::root(); }
    static QPointer<MyNavigator> &innerNavigatorKey() { return Navigators::inner(); }
    static QWidget *getContext() { return Navigators::context(); }
    static QWidget *getInnerContext() { return Navigators::innerContext(); }
    static RouteObserver &innerRouteObserver() { return Navigators::innerRouteObserver(); }
    // Pair each call with routeObserverUnSubscribe(); that one gets only the widget, so pass one
    // from the same route.
    static void routeObserverSubscribe(RouteAware *page, QWidget *context)
    {
        Navigators::subscribe(page, context);
    }
    static void routeObserverUnSubscribe(QWidget *context) { Navigators::unsubscribe(context); }

    // --- User and chat state (UserState, ChatState, DeviceInfo) -------------------------------
    static QVariantMap &systemInfo() { return DeviceInfo::systemInfo(); }
    static Notifier<QVariantMap> &userInfo() { return UserState::info(); }
    static bool isLogin() { return UserState::isSignedIn(); }
    static Notifier<QVariantList> &contactList() { return UserState::contacts(); }
    static Notifier<QVariantMap> &chatUserInfo(const QString &key) { return UserState::peer(key); }
    static bool hasChatUserInfo(const QString &key) { return UserState::hasPeer(key); }
    static QVariantMap &searchUser() { return UserState::searchUser(); }
    // Not a coroutine itself: it returns the holder's task, and awaiting or dropping that is up to
    // the caller. The other forwarders that return a task work the same way.
    static QCoro::Task<> clearContactListCacheForLogout()
    {
        return UserState::clearContactsForLogout();
    }
    // The same std::function as in UserState, so a callback assigned through either name is seen
    // through both. It may be empty; test it before calling.
    static inline std::function<void()> &resetContactListOwner = UserState::resetContactsOwner;
    static Notifier<QVariantList> &chatList() { return ChatState::chatList(); }
    static Notifier<AppStatus> &appStatus() { return ChatState::connection(); }

    // --- Start-up and the foreground (ClientLifecycle, DeviceInfo) ----------------------------
    static inline bool &appVisible = ClientLifecycle::visible;
    static inline bool &homeShown = ClientLifecycle::homeShown;
    static inline bool &firstFrameRasterized = ClientLifecycle::firstFrameDrawn;
    // In milliseconds. A timer takes the value when it is set up, so a change affects only polls
    // started later.
    static inline int &firstFramePollMs = ClientLifecycle::firstFramePollMs;
    static QCoro::Task<> init() { return ClientLifecycle::start(); }
    // Pass a parent to have Qt delete the listener along with it.
    static AppLifeListener *createAppLifeListener(QObject *parent = nullptr)
    {
        return ClientLifecycle::createListener(parent);
    }
    static void checkFirstFrame() { ClientLifecycle::watchFirstFrame(); }
    static void showAppHandler() { ClientLifecycle::resume(); }
    static void initSystemInfo() { DeviceInfo::fill(); }
    static QString uuid() { return DeviceInfo::deviceId(); }
    // All three parameters are strings, so the compiler does not notice a swap: first the name the
    // user chose, then the host name, then the system name.
    static QString deviceNameFrom(
        const QString &prettyHostName, const QString &hostName, const QString &systemName)
    {
        return DeviceInfo::nameFrom(prettyHostName, hostName, systemName);
    }
    static QString prettyHostName() { return DeviceInfo::prettyHostName(); }
    static QString getSystemLanguage() { return DeviceInfo::language(); }

    // --- Pages (TextToolbar, NotifierView, UpdateCheck) ---------------------------------------
    // The desktop layout is always on.
    static bool isPc() { return true; }
    // Horizontal inset of lists, cards and pickers, in design units.
    static constexpr qreal pagePadding = 30;
    // Becomes null by itself when the widget it points to is deleted, so a page need not clear it
    // in its destructor.
    static inline QPointer<QWidget> &textToolbarState = TextToolbar::shown;
    static void hideTextToolbar() { TextToolbar::hide(); }
    // The builder is meant to run again whenever holder changes, so whatever it captures must live
    // as long as the returned widget. It must return a new widget each time.
    static QWidget *fgb(
        NotifierBase &holder, std::function<QWidget *()> builder, QWidget *parent = nullptr)
    {
        return NotifierView::build(holder, std::move(builder), parent);
    }
    static QCoro::Task<> checkUpdate() { return UpdateCheck::run(); }
    // Split from checkUpdate() so that an answer already at hand can be shown without another
    // request.
    static void showUpdate(const QVariant &data) { UpdateCheck::show(data); }
    static QString capitalizeFirst(const QString &text)
    {
        // A character outside the basic plane takes two code units, and upper-casing half of it
        // would do nothing, so n is 2 there. "hello" has n = 1 and gives "H" + "ello". Empty text
        // skips at(0), because the size is tested first, and gives "".
        const int n = text.size() > 1 && text.at(0).isHighSurrogate() ? 2 : 1;
        return text.left(n).toUpper() + text.mid(n);
    }

    // --- Files, sizes and URLs (FileKinds, WebAddress, ImageCache, FileOpener) ----------------
    static QString getFileSizeName(qint64 bytes) { return FileKinds::sizeName(bytes); }
    static QString getFileTypeName(const QString &path) { return FileKinds::typeName(path); }
    static QString mimeTypeOf(const QString &path) { return FileKinds::mimeTypeOf(path); }
    static bool isImage(const QString &path) { return FileKinds::isImage(path); }
    static bool isVideo(const QString &path) { return FileKinds::isVideo(path); }
    static bool isAudio(const QString &path) { return FileKinds::isAudio(path); }
    static bool isWordFile(const QString &path) { return FileKinds::isWordFile(path); }
    static bool isExcelFile(const QString &path) { return FileKinds::isExcelFile(path); }
    static bool isPPT(const QString &path) { return FileKinds::isPPT(path); }
    static bool isPdf(const QString &path) { return FileKinds::isPdf(path); }
    static bool isCompressedFile(const QString &path) { return FileKinds::isCompressedFile(path); }
    // Independent of the kind tests: a file can be an image by name and launchable as well, so ask
    // this before opening anything.
    static bool isLaunchable(const QString &path) { return FileKinds::isLaunchable(path); }
    // A number for arithmetic and limits; pass it to getFileSizeName() for display.
    static qint64 getFileSize(const QString &path) { return FileKinds::size(path); }
    static bool isUrl(const QString &text) { return WebAddress::isWeb(text); }
    static QCoro::Task<bool> isNetworkFileExists(const QString &url)
    {
        return WebAddress::fileExists(url);
    }
    static void setImageCache(QAbstractNetworkCache *cache) { ImageCache::set(cache); }
    static QString findImageCachePath(const QString &url) { return ImageCache::findPath(url); }
    static QCoro::Task<> previewFile(const QString &path) { return FileOpener::open(path); }
    // May be empty, so test it before calling. It makes a new widget for the path it is given.
    static inline std::function<QWidget *(const QString &path)> &imageViewer
        = FileOpener::imageViewer;
    static inline std::function<QWidget *(const QString &path)> &videoViewer
        = FileOpener::videoViewer;
    static void showFileInDir(const QString &path) { FileOpener::showInFolder(path); }
};
