/*
 * Gives the call enumerations their text names and picks the name shown for a peer.
 */
#include "calls/call_types.h"

QString cancelTypeName(CancelType type)
{
    switch (type) {
    case CancelType::cancel:
        return QStringLiteral("cancel");
    case CancelType::failed:
        return QStringLiteral("failed");
    case CancelType::refuse:
        return QStringLiteral("refuse");
    case CancelType::stop:
        return QStringLiteral("stop");
    case CancelType::timeout:
        return QStringLiteral("timeout");
    }
    // The switch has no default, so compilers can warn when an enumerator is added without a name;
    // a value outside the enumeration ends here as a null string.
    return QString();
}

QString connectStateName(ConnectState state)
{
    switch (state) {
    case ConnectState::ready:
        return QStringLiteral("ready");
    case ConnectState::open:
        return QStringLiteral("open");
    case ConnectState::connecting:
        return QStringLiteral("connecting");
    case ConnectState::connected:
        return QStringLiteral("connected");
    case ConnectState::closed:
        return QStringLiteral("closed");
    case ConnectState::fail:
        return QStringLiteral("fail");
    }
    return QString();
}

QString callPeerName(const QVariantMap &user)
{
    const QString name = user.value(QStringLiteral("name")).toString();
    // An empty name counts as missing: name "" with title "Ann" gives "Ann". With neither, the
    // result is empty.
    return name.isEmpty() ? user.value(QStringLiteral("title")).toString() : name;
}
