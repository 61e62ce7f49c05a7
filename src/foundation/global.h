// Process-wide state shared by the whole client.
#pragma once

#include "foundation/app_status.h"
#include "foundation/notifier.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class MyNavigator;

class Global
{
public:
    // The root navigator (held by the root view) and the desktop right pane's navigator.
    static QPointer<MyNavigator> &navigatorKey();
    static QPointer<MyNavigator> &innerNavigatorKey();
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

    static inline bool appVisible = false;
    static inline bool homeShown = false;

    // Horizontal inset of lists, cards and pickers, in design units.
    static constexpr qreal pagePadding = 30;

    // True when userInfo holds a non-null "username".
    static bool isLogin();
    // The desktop layout is always on.
    static bool isPc() { return true; }
    // "zh" or "en": the language of the resolved app locale.
    static QString getSystemLanguage();
};
