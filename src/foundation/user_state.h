// Who is signed in, the records of the users they chat with, and their contacts.
#pragma once

#include "foundation/notifier.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

#include <qcorotask.h>

class UserState {
public:
    // The signed-in user's info; an empty map means nobody is signed in.
    static Notifier<QVariantMap> &info();
    // True when info() holds a non-null "username".
    static bool isSignedIn();
    // Per chat peer, under "user_" + user id, a holder of that user's record. Created on first use.
    static Notifier<QVariantMap> &peer(const QString &key);
    static bool hasPeer(const QString &key);
    // The user record handed to the profile page by whoever opens it.
    static QVariantMap &searchUser();

    // Contacts of the signed-in user.
    static Notifier<QVariantList> &contacts();
    // Part of ending a session: forgets the contacts in memory and in the contact table.
    static QCoro::Task<> clearContactsForLogout();
    // Its first step, filled by the contacts: forget whose contacts the list holds.
    static inline std::function<void()> resetContactsOwner;
};
