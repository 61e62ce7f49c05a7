// The process-wide client of the IM WebSocket: connects with the session's headers, keeps the
// connection alive, answers "ping", and hands each decoded frame to the listener of its flag.
#pragma once

#include "foundation/app_status.h"
#include "messaging/socket/socket_message.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <stdexcept>

class FrameCodec;

class SocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SocketService {
public:
    using Listener = std::function<void(const SocketMessage &)>;

    // Intervals in milliseconds; tests shorten them.
    static inline int liveCheckIntervalMs = 10'000;
    // A "ping" older than this (strictly) means the connection is dead.
    static inline int pingTimeoutMs = 20'000;
    static inline int reconnectDelayMs = 2'000;
    // The wait before the next attempt after the n-th handshake refused in a row (the last one
    // for every refusal after it); never shorter than reconnectDelayMs.
    static inline QList<int> refusedBackoffMs = { 2'000, 4'000, 8'000, 16'000, 30'000, 60'000 };
    // A connection attempt still not open after this is aborted and retried.
    static inline int connectTimeoutMs = 15'000;
    // A send on a closed socket waits this many steps for the reconnect.
    static inline int sendWaitStepMs = 100;
    static inline int sendWaitSteps = 30;

    // Clears closedByUser, restarts the liveness timer and the connectivity watch, connects;
    // completes when that first attempt ends.
    static QCoro::Task<> startSocket();
    // One connection attempt; returns at once when one is under way.
    static QCoro::Task<> connect();
    // Fills an empty time, encrypts and sends; raises SocketError("WebSocket is not connected")
    // when no connection opens within the wait.
    static QCoro::Task<> send(SocketMessage message);
    // Asks for a reconnect when the socket is closed and waits for it as send does; whether it is
    // open.
    static QCoro::Task<bool> waitUntilOpen();
    // The same without waiting, for frames nobody waits on (acknowledgements): sent in order with
    // every other send when the socket is open, else false and nothing sent. Never raises: a
    // frame that cannot be encrypted, or written when it comes back, is dropped with a log line.
    static bool sendWhenOpen(SocketMessage message);
    // The same for several frames, in order; their time, token and language are read once.
    static bool sendWhenOpen(QList<SocketMessage> messages);
    // Closes the connection; byUser also stops every reconnect until startSocket.
    static QCoro::Task<> close(bool byUser = true);
    static void reConnect(int delayMs = 0);
    static void liveManager();
    static bool isOpen();

    static bool closedByUser();
    // Logout and account removal set it before they close the socket.
    static void setClosedByUser(bool value);

    // The connection's own status; Global::appStatus shows storeFailed over it while the store
    // fails.
    static AppStatus appStatus();
    static void setAppStatus(AppStatus status);
    static void setStoreFailing(bool failing);
    // Sets the status unless it is receiving.
    static void setConnectionStatus(AppStatus status);

    static void addMessageListener(const QString &flag, Listener listener);
    static void removeMessageListener(const QString &flag);
    static bool hasMessageListener(const QString &flag);
    // Adds "chat" to the channels subscribed on every connect.
    static void subscribe();
    static QStringList subscribeList();

    // The WebSocket URL: CORVALIN_WS_URL when set (development and tests), else the build setting.
    static QUrl url();
    // The opening handshake: token, version, build, system, DeviceName, lang, in this order.
    static QNetworkRequest handshakeRequest(const QUrl &url);
    // The liveness rule: strictly more than the timeout since the last "ping".
    static bool pingExpired(qint64 elapsedMs, qint64 timeoutMs);
    // encodeURIComponent: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) is percent-encoded.
    static QByteArray uriComponent(const QString &text);

    // For tests: number of attempts started and of successful connects since the process began.
    static int attemptCount();
    static int connectCount();
    // The codec the frames go through (tests slow its workers down).
    static FrameCodec &frameCodec();
};
