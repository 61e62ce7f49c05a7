#include "foundation/global.h"

#include "foundation/app_notifier.h"
#include "foundation/lg.h"
#include "foundation/my_navigator.h"

#include <QLocale>

QPointer<MyNavigator> &Global::navigatorKey()
{
    static QPointer<MyNavigator> p;
    return p;
}

QPointer<MyNavigator> &Global::innerNavigatorKey()
{
    static QPointer<MyNavigator> p;
    return p;
}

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
    static QHash<QString, Notifier<QVariantMap> *> h;
    return h;
}
} // namespace

Notifier<QVariantMap> &Global::chatUserInfo(const QString &key)
{
    auto &h = chatUsers();
    auto it = h.find(key);
    if (it == h.end())
        it = h.insert(key, new Notifier<QVariantMap>());
    return *it.value();
}

bool Global::hasChatUserInfo(const QString &key) { return chatUsers().contains(key); }

Notifier<AppStatus> &Global::appStatus()
{
    static auto *n = new Notifier<AppStatus>(AppStatus::connecting);
    return *n;
}

QVariantMap &Global::searchUser()
{
    static QVariantMap m;
    return m;
}

bool Global::isLogin()
{
    const auto &info = userInfo().value();
    auto it = info.constFind(QStringLiteral("username"));
    return !info.isEmpty() && it != info.cend() && !it->isNull();
}

QString Global::getSystemLanguage()
{
    return QLocale::languageToCode(resolveAppMaterialLocale(AppNotifier::locale()).language());
}
