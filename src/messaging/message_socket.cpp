/*
 * Carries the engine's socket calls to the static functions of SocketService. The object keeps no
 * state, so every ServiceSocket reaches the same connection, and the send calls hand their
 * messages on with std::move.
 */
#include "messaging/message_socket.h"

#include "messaging/socket/socket_service.h"

bool ServiceSocket::isOpen() const
{
    return SocketService::isOpen();
}

QCoro::Task<> ServiceSocket::send(SocketMessage message)
{
    return SocketService::send(std::move(message));
}

QCoro::Task<bool> ServiceSocket::waitUntilOpen()
{
    return SocketService::waitUntilOpen();
}

bool ServiceSocket::sendWhenOpen(SocketMessage message)
{
    return SocketService::sendWhenOpen(std::move(message));
}

bool ServiceSocket::sendWhenOpen(QList<SocketMessage> messages)
{
    return SocketService::sendWhenOpen(std::move(messages));
}

void ServiceSocket::setStoreFailing(bool failing)
{
    SocketService::setStoreFailing(failing);
}
