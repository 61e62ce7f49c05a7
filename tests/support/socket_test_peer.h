// A second messaging client for e2e tests. The engine under test is a process-wide singleton, so
// the other side of a conversation is this thin peer: it signs in on the local service with its
// own session and speaks the IM socket protocol (encrypted frames, "pong", the subscription,
// acknowledgements and receipts) without any of the client's code.
#pragma once

#include "service/local_service.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QWebSocket>

#include <functional>

class SocketTestPeer : public QObject {
    Q_OBJECT
public:
    SocketTestPeer(LocalService &service, qint64 userId);
    ~SocketTestPeer() override;

    QString id() const { return QString::number(m_userId); }
    // The session token the handshake carries (a test may put a bad one).
    void setToken(const QString &token) { m_token = token; }
    // Opens the socket without subscribing; false when no connection opens.
    bool open(int timeoutMs = 5000);
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Sends one frame's text as it stands.
    void sendRaw(const QString &text) { m_socket.sendTextMessage(text); }
    // Connects, subscribes to "chat" and waits for the confirmation.
    bool connectAndSubscribe(int timeoutMs = 5000);
    void close();
    bool isSubscribed() const { return m_subscribed; }

    // Sends the data of one "chat" frame; returns the uuid it carries.
    QString sendChat(QVariantMap data);
    QString sendText(const QString &toUserId, const QString &text, const QString &uuid = {});
    QString sendGroupText(const QString &groupId, const QString &text, const QString &uuid = {});
    void sendRead(const QString &messageUuid, const QString &peerId);

    // The data of every "chat" frame received, in order.
    const QList<QVariantMap> &chatFrames() const { return m_frames; }
    // Received messages (not responses), each uuid once.
    QList<QVariantMap> messages() const;
    int timesReceived(const QString &uuid) const;
    QStringList responses(const QString &kind) const;
    // Whether received messages are acknowledged (default on).
    bool autoAck = true;

    static bool waitFor(const std::function<bool()> &done, int timeoutMs = 5000);

signals:
    void chatFrame(const QVariantMap &data);

private:
    void onText(const QString &text);
    void sendInner(const QByteArray &inner);

    LocalService &m_service;
    qint64 m_userId;
    QString m_token;
    QWebSocket m_socket;
    bool m_subscribed = false;
    bool m_failed = false;
    QList<QVariantMap> m_frames;
};
