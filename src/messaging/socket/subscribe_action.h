// The subscribed channels of the IM socket and the callbacks run when the server confirms them.
#pragma once

#include "messaging/socket/socket_message.h"

#include <QHash>
#include <QString>

#include <functional>

class SubscribeAction {
public:
    using Callback = std::function<void()>;

    // Registers the listeners of "subscribe" and "un-subscribe" frames; once at start-up.
    static void init();
    // Stores the callback of the "chat" channel and subscribes it on every connect.
    static void add(Callback callback);

    static void onSubscribe(const SocketMessage &message);
    static void onUnSubscribe(const SocketMessage &message);

    static QHash<QString, Callback> &events();
    static QHash<QString, Callback> &unSubscribeEvents();
};
