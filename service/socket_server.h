// The local service's IM WebSocket at /service: checks the opening handshake, pings every client,
// confirms the chat subscription, relays chat frames between signed-in users (one to one and in
// groups) with the delivery responses, and lets tests script the channel.
#pragma once

#include "service/service_http.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class LocalService;
struct ServiceGroup;
class QSslSocket;
class QTcpServer;
class QWebSocket;
class QWebSocketServer;
struct ServiceMessage;
struct ServiceUser;

class ServiceSocketServer : public QObject {
    Q_OBJECT
public:
    // The bare "ping" every client gets; clients reconnect after 20 s without one.
    static constexpr int defaultPingIntervalMs = 5000;
    // Largest opening handshake read before the connection is refused.
    static constexpr int maxHandshakeBytes = 16 * 1024;

    struct Handshake {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers; // in the order received
        qint64 userId = 0; // 0: refused
        int status = 0; // 101 accepted, 401 bad token, 400/404 refused, 0 stalled
        qint64 atMs = 0; // when it was read, on the steady clock (QDeadlineTimer::current)
        QByteArray header(const QByteArray &name) const;
    };

    // One frame a client sent, decrypted: the inner {"flag","data","time"} object.
    struct Frame {
        qint64 userId = 0;
        ServiceJson inner;
        QString flag() const;
        ServiceJson data() const;
    };

    explicit ServiceSocketServer(LocalService &service, QObject *parent = nullptr);
    ~ServiceSocketServer() override;

    bool listen(const QHostAddress &address, quint16 port, const QSslConfiguration &tls);
    // Stops listening and drops every connection; the relayed state stays.
    void close();
    bool isListening() const;
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

    // --- Scripting for tests -------------------------------------------------------------
    // Drops every connection and stops listening; listens again on the same port after downMs.
    void restart(int downMs = 0);
    // Aborts the connections of one user (0: of everybody), as a network failure would.
    void dropConnections(qint64 userId = 0);
    // The next `count` opening handshakes get no answer; their connections stay open.
    void stallHandshakes(int count = 1);
    int stalledCount() const;
    // Closes the stalled connections and stops stalling.
    void releaseStalled();
    // Whether the service answers "chat-arrived" and the delivery responses (default on).
    void setAutoRespond(bool on) { m_autoRespond = on; }
    void setPingInterval(int ms);
    // Off: the frames clients send are only counted (unreadCount), neither decrypted nor
    // answered, so that a benchmark's pushes are not held up by the service's own RSA work.
    void setReadFrames(bool on) { m_readFrames = on; }
    int unreadCount() const { return m_unread; }
    void setPingEnabled(bool on);

    // Sends one inner frame to every connection of the user (encrypted with the user's public
    // key unless `encrypted` is false); false when the user has no connection.
    bool push(qint64 userId, const ServiceJson &inner, bool encrypted = true);
    // Sends a text as it stands (a malformed frame, a bare "ping").
    bool pushRaw(qint64 userId, const QString &text);
    // A "response" frame of the given kind.
    bool pushResponse(qint64 userId, const QString &kind, const QString &uuid,
        const QString &groupId = {}, const QString &peerId = {});

    const QList<Frame> &received() const { return m_received; }
    // The data of the "chat" frames a user's clients sent, in order; with `action`, only those.
    QList<ServiceJson> chatFrames(qint64 userId, const QString &action = {}) const;
    void clearReceived() { m_received.clear(); }
    const QList<Handshake> &handshakes() const { return m_handshakes; }
    int connectionCount(qint64 userId = 0) const;
    // Whether a connection opened with this session token is up.
    bool hasSessionConnection(const QString &token) const;
    // Closes the connections opened with this session token (a device signed out).
    void closeSession(const QString &token);
    bool isSubscribed(qint64 userId) const;
    // Deliveries to the user that no client has acknowledged yet.
    int unacknowledgedCount(qint64 userId) const { return int(m_unacked.value(userId).size()); }
    int pongCount() const { return m_pongs; }

    // A group tip from `actor`: stored as a message of the group, so the sync carries it too, and
    // delivered to every member now and to each of `alsoTo` (members who just left), the actor
    // too unless `toActor` is false (the actor's own chat is gone). `tip` is the tip document
    // {"text", "params"}.
    void tellGroup(const QString &groupId, qint64 actor, const ServiceJson &tip,
        const QList<qint64> &alsoTo = {}, bool toActor = true);

    // Group membership for relaying group messages.
    void setGroup(const QString &groupId, const QString &name, const QList<qint64> &members);
    // How many times a message was handed to one user's clients.
    int deliveries(const QString &uuid, qint64 toUser) const;
    // Messages accepted from senders (each uuid once).
    int acceptedCount() const;
    // Deliveries to a user who has been away longer than this are not repeated at their next
    // subscription: they catch up through the sync, as every client does after being offline.
    void setRedeliveryWindow(int ms) { m_redeliveryWindowMs = ms; }
    // The time text the service stamps on relayed messages (tests give each its own second).
    void setClock(std::function<QString()> clock) { m_clock = std::move(clock); }

signals:
    void frameReceived(qint64 userId);
    void subscribed(qint64 userId);
    void disconnected(qint64 userId);
    void handshakeStalled();

private:
    struct Client {
        QPointer<QWebSocket> socket;
        qint64 userId = 0;
        QString token;
        QString lang;
        // The device mark that relayed call frames carry as "client_md5".
        QString md5;
        bool subscribed = false;
    };
    struct Pending {
        QPointer<QSslSocket> socket;
        bool stalled = false;
    };

    void incoming(qintptr descriptor);
    void readHandshake(QSslSocket *socket);
    void refuse(QSslSocket *socket, int status, const QByteArray &reason);
    void accepted();
    void textFrame(QWebSocket *socket, const QString &text);
    void handleChat(Client &client, const ServiceJson &data);
    void relayMessage(Client &client, const ServiceJson &data);
    void readReceipt(Client &client, const ServiceJson &data);
    void chatRead(Client &client, const ServiceJson &data);
    void recall(Client &client, const ServiceJson &data);
    void tellRead(const ServiceMessage &m, qint64 reader, const QWebSocket *readerSocket);
    void relayCall(Client &client, const ServiceJson &data);
    // Delivers a chat frame's data to every subscribed connection of a user except `skip`;
    // unacknowledged deliveries are repeated at the user's next subscription.
    void deliver(qint64 userId, const ServiceJson &data, const QWebSocket *skip = nullptr);
    void respond(qint64 userId, const QString &kind, const QString &uuid,
        const QString &groupId = {}, const QString &peerId = {}, const QWebSocket *only = nullptr);
    bool send(Client &client, const ServiceJson &inner, bool encrypted = true);
    void ping();
    Client *clientOf(const QWebSocket *socket);
    ServiceJson userCard(qint64 userId);
    // Names the group of a message and gives its switches as `viewer` sees them.
    void faceGroup(ServiceJson &message, qint64 viewer, const ServiceGroup &group);

    LocalService &m_service;
    std::unique_ptr<QTcpServer> m_listener;
    std::unique_ptr<QWebSocketServer> m_upgrader;
    QSslConfiguration m_tls;
    QHostAddress m_address;
    quint16 m_port = 0;
    QString m_error;
    QList<Client> m_clients;
    QList<Pending> m_pending;
    // Handshake details by the peer's port, until the upgraded socket appears.
    QHash<quint16, Handshake> m_upgrading;
    QList<Handshake> m_handshakes;
    QList<Frame> m_received;
    // Per user: when their last subscribed connection ended.
    QHash<qint64, qint64> m_lastSeenMs;
    QSet<QString> m_receipts; // receipt and recall frame uuids already applied
    // Deliveries not yet acknowledged, repeated in the order they were first made.
    class Unacked {
    public:
        void put(const QString &uuid, const ServiceJson &data);
        void remove(const QString &uuid);
        qsizetype size() const { return m_seqOf.size(); }
        // In delivery order.
        QList<ServiceJson> values() const;

    private:
        QHash<QString, qint64> m_seqOf;
        std::map<qint64, std::pair<QString, ServiceJson>> m_bySeq;
        qint64 m_next = 0;
    };
    QHash<qint64, Unacked> m_unacked;
    QHash<QPair<QString, qint64>, int> m_deliveries;
    QTimer m_pingTimer;
    QTimer m_restartTimer;
    int m_stallNext = 0;
    int m_pongs = 0;
    bool m_autoRespond = true;
    int m_redeliveryWindowMs = 10'000;
    std::function<QString()> m_clock;
    bool m_readFrames = true;
    int m_unread = 0;
};
