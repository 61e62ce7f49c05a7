// The socket as the engine's parts use it: handed to them when the engine makes them, so a part
// never reaches for the socket service itself.
#pragma once

#include "messaging/socket/socket_message.h"

#include <QList>

#include <qcorotask.h>

class MessageSocket {
public:
    virtual ~MessageSocket() = default;

    virtual bool isOpen() const = 0;
    // Sends, waiting a little for the connection; raises SocketError when none opens.
    virtual QCoro::Task<> send(SocketMessage message) = 0;
    // Asks for a reconnect when closed and waits as send does; whether it is open.
    virtual QCoro::Task<bool> waitUntilOpen() = 0;
    // Sends at once when open, in order with every other send; else false and nothing sent.
    virtual bool sendWhenOpen(SocketMessage message) = 0;
    virtual bool sendWhenOpen(QList<SocketMessage> messages) = 0;
    // The store cannot keep what arrives: the status shows it over the connection's own.
    virtual void setStoreFailing(bool failing) = 0;
};

// The process's one connection (SocketService).
class ServiceSocket final : public MessageSocket {
public:
    bool isOpen() const override;
    QCoro::Task<> send(SocketMessage message) override;
    QCoro::Task<bool> waitUntilOpen() override;
    bool sendWhenOpen(SocketMessage message) override;
    bool sendWhenOpen(QList<SocketMessage> messages) override;
    void setStoreFailing(bool failing) override;
};
