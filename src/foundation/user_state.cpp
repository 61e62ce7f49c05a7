/*
 * Keeps the signed-in user's info, peer records and contacts in function-local statics, built on
 * first call and shared by every caller. Sign-out empties the contacts in memory first, then
 * awaits the hook for the stored rows.
 */
#include "foundation/user_state.h"

#include "foundation/user_action.h"

#include <QHash>

Notifier<QVariantMap> &UserState::info()
{
    static auto *n = new Notifier<QVariantMap>();
    return *n;
}

bool UserState::isSignedIn()
{
    const auto &user = info().value();
    auto it = user.constFind(QStringLiteral("username"));
    // A missing or null username means signed out; an empty string still counts as signed in.
    return !user.isEmpty() && it != user.cend() && !it->isNull();
}

namespace {
QHash<QString, Notifier<QVariantMap> *> &peers()
{
    static QHash<QString, Notifier<QVariantMap> *> h;
    return h;
}
} // namespace

Notifier<QVariantMap> &UserState::peer(const QString &key)
{
    // The hash holds pointers, so references returned earlier stay valid when it grows.
    auto &h = peers();
    auto it = h.find(key);
    if (it == h.end())
        it = h.insert(key, new Notifier<QVariantMap>());
    return *it.value();
}

bool UserState::hasPeer(const QString &key)
{
    return peers().contains(key);
}

QVariantMap &UserState::searchUser()
{
    static QVariantMap m;
    return m;
}

Notifier<QVariantList> &UserState::contacts()
{
    static auto *n = new Notifier<QVariantList>();
    return *n;
}

QCoro::Task<> UserState::clearContactsForLogout()
{
    if (resetContactsOwner)
        resetContactsOwner();
    contacts().set(QVariantList());
    try {
        co_await UserAction::hooks().deleteContactRows();
    } catch (...) {
        // The table is emptied again at the next sync; logout must go on.
    }
}
