/*
 * Routes the server's subscribe and un-subscribe frames to callbacks kept by channel name. init
 * hooks both handlers into SocketService, and add stores the chat callback before it requests the
 * subscription, so a confirmation finds it in place. A subscribe callback stays for later
 * confirmations, while an un-subscribe callback runs once.
 */
#include "messaging/socket/subscribe_action.h"

#include "messaging/socket/socket_service.h"

QHash<QString, SubscribeAction::Callback> &SubscribeAction::events()
{
    static QHash<QString, Callback> h;
    return h;
}

QHash<QString, SubscribeAction::Callback> &SubscribeAction::unSubscribeEvents()
{
    static QHash<QString, Callback> h;
    return h;
}

void SubscribeAction::init()
{
    SocketService::addMessageListener(QStringLiteral("subscribe"), &SubscribeAction::onSubscribe);
    SocketService::addMessageListener(
        QStringLiteral("un-subscribe"), &SubscribeAction::onUnSubscribe);
}

void SubscribeAction::add(Callback callback)
{
    events().insert(QStringLiteral("chat"), std::move(callback));
    SocketService::subscribe();
}

namespace {
QString nameOf(const SocketMessage &message)
{
    // A payload that is not already a map yields an empty name instead of being converted.
    const QVariantMap data = message.data.metaType().id() == QMetaType::QVariantMap
        ? message.data.toMap()
        : QVariantMap();
    const QVariant name = data.value(QStringLiteral("name"));
    return name.isNull() ? QString() : name.toString();
}
} // namespace

void SubscribeAction::onSubscribe(const SocketMessage &message)
{
    auto it = events().constFind(nameOf(message));
    if (it == events().cend())
        return;
    // The entry stays: it runs again after every reconnect's confirmation.
    const Callback callback = it.value();
    if (callback)
        callback();
}

void SubscribeAction::onUnSubscribe(const SocketMessage &message)
{
    const QString name = nameOf(message);
    auto it = unSubscribeEvents().find(name);
    if (it == unSubscribeEvents().end())
        return;
    // Copied and erased before the call, so the callback may store a new entry under the same name
    // without losing it.
    const Callback callback = it.value();
    unSubscribeEvents().erase(it);
    if (callback)
        callback();
}
