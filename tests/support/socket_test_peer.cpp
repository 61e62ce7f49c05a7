/*
 * Plays a second chat client over a WebSocket, with its own session at the service. Outgoing
 * messages pass from the text helpers through sendChat, which adds an id and the envelope, to
 * sendInner, which encodes the frame. Incoming text arrives in onText, which answers pings,
 * decodes the rest and stores chat frames in m_frames, the list behind messages, timesReceived and
 * responses. Connection state is kept in flags set by socket signals, and the blocking calls poll
 * them while events run. Connect before sending.
 */
#include "support/socket_test_peer.h"

#include "service/service_crypto.h"
#include "service/service_store.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTest>
#include <QUuid>

SocketTestPeer::SocketTestPeer(LocalService &service, qint64 userId)
    : m_service(service)
    , m_userId(userId)
{
    // One token serves the peer for its whole life, so opening the socket again continues the same
    // session.
    m_token = m_service.store().openSession(userId, QStringLiteral("peer-device"), QString()).token;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificate(m_service.caCertificate());
    m_socket.setSslConfiguration(tls);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &SocketTestPeer::onText);
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        m_subscribed = false;
        // A dropped connection counts as a failure too, so that open stops waiting at once instead
        // of running into its timeout.
        m_failed = true;
    });
    connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this](QAbstractSocket::SocketError) { m_failed = true; });
}

SocketTestPeer::~SocketTestPeer()
{
    // Done while the members still exist, because the disconnected handler writes to them.
    m_socket.abort();
}

bool SocketTestPeer::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0. qWait keeps events running, without which the socket's signals would not
    // arrive and the flags would not change.
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

bool SocketTestPeer::open(int timeoutMs)
{
    m_subscribed = false;
    // Reopening drops the old connection first and gives it up to a second to reach the
    // unconnected state.
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        m_socket.abort();
        waitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, 1000);
    }
    QNetworkRequest request(m_service.wsUrl());
    request.setRawHeader("token", m_token.toUtf8());
    request.setRawHeader("version", "1");
    request.setRawHeader("build", "1");
    request.setRawHeader("system", "test");
    request.setRawHeader("DeviceName", "peer");
    request.setRawHeader("lang", "en");
    // Cleared after the abort above, whose disconnected signal sets it; cleared any earlier, it
    // could end the wait below before the new connection is made.
    m_failed = false;
    m_socket.open(request);
    waitFor([this] { return isConnected() || m_failed; }, timeoutMs);
    return isConnected();
}

bool SocketTestPeer::connectAndSubscribe(int timeoutMs)
{
    if (!open(timeoutMs))
        return false;
    sendInner(R"({"flag":"subscribe","data":"chat","time":""})");
    // The flag is set in onText when the service answers. The timeout applies to each of the two
    // waits, so 5000 can take about 10000 ms in total.
    return waitFor([this] { return m_subscribed; }, timeoutMs);
}

void SocketTestPeer::close()
{
    m_socket.close();
    waitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, 1000);
}

void SocketTestPeer::sendInner(const QByteArray &inner)
{
    // The peer's user must exist in the store, since it is dereferenced for its keys. Outgoing
    // frames use the public key of the pair and onText decodes with the private one.
    ServiceUser *user = m_service.store().user(m_userId);
    const QByteArray frame = ServiceCrypto::encodeFrame(
        m_service.store().keysOf(*user).publicPem, inner, m_token, QStringLiteral("en"));
    m_socket.sendTextMessage(QString::fromUtf8(frame));
}

QString SocketTestPeer::sendChat(QVariantMap data)
{
    // An id given by the caller is kept, which lets a test send the same message twice. The id in
    // use is returned either way.
    if (!data.contains(QStringLiteral("uuid")))
        data.insert(QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QJsonObject inner { { QStringLiteral("flag"), QStringLiteral("chat") },
        { QStringLiteral("data"), QJsonObject::fromVariantMap(data) },
        { QStringLiteral("time"),
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) } };
    sendInner(QJsonDocument(inner).toJson(QJsonDocument::Compact));
    return data.value(QStringLiteral("uuid")).toString();
}

QString SocketTestPeer::sendText(const QString &toUserId, const QString &text, const QString &uuid)
{
    // A direct message leaves group_id empty and a group message leaves user_id empty. An empty
    // uuid is left out of the map so that sendChat creates one.
    QVariantMap data { { "type", "text" }, { "data", text }, { "action", "send" },
        { "user_id", toUserId }, { "group_id", "" } };
    if (!uuid.isEmpty())
        data.insert(QStringLiteral("uuid"), uuid);
    return sendChat(data);
}

QString SocketTestPeer::sendGroupText(
    const QString &groupId, const QString &text, const QString &uuid)
{
    QVariantMap data { { "type", "text" }, { "data", text }, { "action", "send" },
        { "user_id", "" }, { "group_id", groupId } };
    if (!uuid.isEmpty())
        data.insert(QStringLiteral("uuid"), uuid);
    return sendChat(data);
}

void SocketTestPeer::sendRead(const QString &messageUuid, const QString &peerId)
{
    // The receipt's id is derived from the message it refers to: "abc" is reported as "abc:read".
    sendChat({ { "action", "read" }, { "uuid", messageUuid + QStringLiteral(":read") },
        { "user_id", peerId }, { "group_id", "" } });
}

void SocketTestPeer::onText(const QString &text)
{
    // Pings are plain text, not encoded frames, so they are answered before any decoding is tried.
    if (text == QLatin1String("ping")) {
        m_socket.sendTextMessage(QStringLiteral("pong"));
        return;
    }
    ServiceUser *user = m_service.store().user(m_userId);
    const auto plain
        = ServiceCrypto::decodeFrame(m_service.store().keysOf(*user).privatePem, text.toUtf8());
    // Text that cannot be decoded with this user's key is ignored and leaves no trace in the
    // recorded frames.
    if (!plain)
        return;
    const QJsonObject inner = QJsonDocument::fromJson(*plain).object();
    const QString flag = inner.value(QStringLiteral("flag")).toString();
    if (flag == QLatin1String("subscribe")) {
        m_subscribed = true;
        return;
    }
    if (flag != QLatin1String("chat"))
        return;
    const QVariantMap data = inner.value(QStringLiteral("data")).toObject().toVariantMap();
    // Stored before the acknowledgement and the signal, so a slot on chatFrame already finds the
    // frame in messages().
    m_frames.append(data);
    const QString type = data.value(QStringLiteral("type")).toString();
    // Response frames are recorded but not acknowledged. With autoAck off, a test can leave
    // messages unconfirmed.
    if (autoAck && type != QLatin1String("response")) {
        sendChat({ { "action", "received" }, { "uuid", data.value(QStringLiteral("uuid")) },
            { "type", type } });
    }
    emit chatFrame(data);
}

QList<QVariantMap> SocketTestPeer::messages() const
{
    QList<QVariantMap> out;
    QSet<QString> seen;
    for (const QVariantMap &f : m_frames) {
        const QString uuid = f.value(QStringLiteral("uuid")).toString();
        // Keeps the first frame for an id and drops repeats: chat frames a, b, a give two messages
        // here, while timesReceived("a") returns 2. Frames without an id share the empty string
        // and count as one.
        if (f.value(QStringLiteral("type")).toString() == QLatin1String("response")
            || seen.contains(uuid))
            continue;
        seen.insert(uuid);
        out.append(f);
    }
    return out;
}

int SocketTestPeer::timesReceived(const QString &uuid) const
{
    int n = 0;
    for (const QVariantMap &f : m_frames) {
        if (f.value(QStringLiteral("type")).toString() != QLatin1String("response")
            && f.value(QStringLiteral("uuid")).toString() == uuid)
            ++n;
    }
    return n;
}

QStringList SocketTestPeer::responses(const QString &kind) const
{
    QStringList out;
    for (const QVariantMap &f : m_frames) {
        if (f.value(QStringLiteral("type")).toString() == QLatin1String("response")
            && f.value(QStringLiteral("data")).toString() == kind)
            out.append(f.value(QStringLiteral("uuid")).toString());
    }
    return out;
}
