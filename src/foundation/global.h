// Process-wide state shared by the whole client.
#pragma once

#include "foundation/app_status.h"
#include "foundation/notifier.h"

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

class Global {
public:
    // --- Navigators -------------------------------------------------------------------------
    // The root navigator (held by the root view) and the desktop right pane's navigator.
    static QPointer<MyNavigator> &navigatorKey();
    static QPointer<MyNavigator> &innerNavigatorKey();
    // The root navigator's overlay (its window): dialogs, sheets, toasts and banners go there.
    // Throws std::logic_error before the root view exists.
    static QWidget *getContext();
    // The right pane's overlay while it is mounted, else getContext().
    static QWidget *getInnerContext();
    // Route events of the right pane's navigator (the home shell has it observe the pane).
    static RouteObserver &innerRouteObserver();

    // --- State --------------------------------------------------------------------------------
    // Device and system description sent with every request; filled once at start-up.
    static QVariantMap &systemInfo();
    // The signed-in user's info; an empty map means nobody is signed in.
    static Notifier<QVariantMap> &userInfo();
    // Chat summaries of the Message tab (written only when the rows changed).
    static Notifier<QVariantList> &chatList();
    // Contacts of the signed-in user.
    static Notifier<QVariantList> &contactList();
    // Per chat peer, under "user_" + user id, a holder of that user's record. Created on first use.
    static Notifier<QVariantMap> &chatUserInfo(const QString &key);
    static bool hasChatUserInfo(const QString &key);
    // IM connection status.
    static Notifier<AppStatus> &appStatus();
    // The user record handed to the profile page by whoever opens it.
    static QVariantMap &searchUser();

    // The application is in the foreground.
    static inline bool appVisible = false;
    // The Message tab has been built once; the resume catch-up waits for it.
    static inline bool homeShown = false;
    // The root view has drawn its first frame.
    static inline bool firstFrameRasterized = false;
    // The selectable text whose selection is showing; cleared by hideTextToolbar().
    static inline QPointer<QWidget> textToolbarState;

    // Horizontal inset of lists, cards and pickers, in design units.
    static constexpr qreal pagePadding = 30;

    // --- Start-up -----------------------------------------------------------------------------
    // The tail of start-up: system actions, system info, session, first-frame poll. Completes
    // without waiting on the network: the session's user info is applied when it arrives.
    static QCoro::Task<> init();
    // Fills systemInfo (app version and build, system, system version, device id and name).
    static void initSystemInfo();
    // The device id: one per installation (the client's own preferences), made (version-4 UUID)
    // and stored on first use. Not the machine's id: two clients of one machine, each with its
    // own preferences, are two devices of the account, and neither signs the other out.
    static QString uuid();
    // The device as its user knows it: the pretty host name the desktop lets one set, else the
    // host name, else (no name, or "localhost") the system's pretty name.
    static QString deviceNameFrom(
        const QString &prettyHostName, const QString &hostName, const QString &systemName);
    // PRETTY_HOSTNAME of /etc/machine-info; "" where there is none.
    static QString prettyHostName();
    // A new lifecycle listener with the client's callbacks; the caller attaches it.
    static AppLifeListener *createAppLifeListener(QObject *parent = nullptr);
    // Polls until the first frame is drawn; then, when the app is in front, marks it visible.
    static void checkFirstFrame();
    static inline int firstFramePollMs = 10;
    // The resume action: visible again, and the catch-up once the Message tab exists.
    static void showAppHandler();

    // --- Questions ----------------------------------------------------------------------------
    // True when userInfo holds a non-null "username".
    static bool isLogin();
    // The desktop layout is always on.
    static bool isPc() { return true; }
    // "zh" or "en": the language of the resolved app locale.
    static QString getSystemLanguage();

    // --- Helpers for pages --------------------------------------------------------------------
    // Ends a remembered text selection (collapsed at offset 0) and forgets it.
    static void hideTextToolbar();
    // Subscribes a page to the events of the route that holds `context`, in the right pane's
    // observer on the desktop.
    static void routeObserverSubscribe(RouteAware *page, QWidget *context);
    static void routeObserverUnSubscribe(QWidget *context);
    // A widget that rebuilds its one child through `builder` whenever `holder` changes.
    static QWidget *fgb(
        NotifierBase &holder, std::function<QWidget *()> builder, QWidget *parent = nullptr);
    // Part of ending a session: forgets the contacts in memory and in the contact table.
    static QCoro::Task<> clearContactListCacheForLogout();
    // Its first step, filled by the contacts: forget whose contacts the list holds.
    static inline std::function<void()> resetContactListOwner;
    // The settings page's update check.
    static QCoro::Task<> checkUpdate();
    // Shows the update dialog for the answer's "data" when it is a map; nothing otherwise.
    static void showUpdate(const QVariant &data);

    // --- Files, sizes and URLs ----------------------------------------------------------------
    static QString getFileSizeName(qint64 bytes);
    // "image", "video", "audio", "word", "zip", "excel", "ppt", "pdf" or "unknown".
    static QString getFileTypeName(const QString &path);
    static QString mimeTypeOf(const QString &path); // by extension; "" when unknown
    static bool isImage(const QString &path);
    static bool isVideo(const QString &path);
    static bool isAudio(const QString &path);
    static bool isWordFile(const QString &path);
    static bool isExcelFile(const QString &path);
    static bool isPPT(const QString &path);
    static bool isPdf(const QString &path);
    static bool isCompressedFile(const QString &path);
    // Programs, scripts and launchers: shown in their folder, never opened from a chat.
    static bool isLaunchable(const QString &path);
    // The file's length in bytes; 0 when it cannot be read.
    static qint64 getFileSize(const QString &path);
    static bool isUrl(const QString &text);
    // HEAD request with a plain client (no session headers): true exactly on status 200; false
    // at once for anything but an http or https address.
    static QCoro::Task<bool> isNetworkFileExists(const QString &url);
    // The network image cache that image views load through (not owned).
    static void setImageCache(QAbstractNetworkCache *cache);
    // Local copy of an image the network image cache holds for `url`; "" when it holds none.
    static QString findImageCachePath(const QString &url);
    // Opens a received file: images in the gallery, videos in the player, programs and scripts
    // revealed in their folder, other files with their default application.
    static QCoro::Task<> previewFile(const QString &path);
    // The gallery and the player for previewFile, filled by the chat screens; without them an
    // image shows in a plain view and a video opens like any other file.
    static inline std::function<QWidget *(const QString &path)> imageViewer;
    static inline std::function<QWidget *(const QString &path)> videoViewer;
    // Opens the file manager on the file's folder with the file selected.
    static void showFileInDir(const QString &path);
    static QString capitalizeFirst(const QString &text);
};
