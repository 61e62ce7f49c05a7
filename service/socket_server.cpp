/*
 * Runs a WebSocket endpoint over TLS that reads each upgrade request itself and then relays chat
 * messages, receipts, recalls and call signals between the devices of users. A connection moves
 * from m_pending through m_upgrading to m_clients, and relayed messages reach it once it has sent
 * a subscribe frame. deliver keeps a message in m_unacked until the user acknowledges it or it is
 * recalled, and a new subscription sends the kept ones again. respond sends short status frames
 * and keeps nothing. Users, groups and messages live in the store of the LocalService, while
 * sockets, receipts and counters live here.
 */
#include "service/socket_server.h"

#include "service/local_service.h"
#include "service/service_crypto.h"
#include "service/service_store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QSslSocket>
#include <QTcpServer>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

using json = ServiceJson;

std::string s(const QString &v)
{
    return v.toStdString();
}

// Ids may arrive as JSON strings or as integers, and both give the same text: "42" and 42 yield
// 42. A null, bool, float, array or object gives an empty string, which callers read as a missing
// value.
QString q(const json &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer())
        return QString::number(v.get<qint64>());
    return QString();
}

// Tolerates input of the wrong shape: a value that is no object, an absent key and a value of an
// unsupported type all come back as an empty string, so a caller cannot tell them apart.
QString field(const json &o, const char *key)
{
    if (!o.is_object())
        return QString();
    auto it = o.find(key);
    return it == o.end() ? QString() : q(*it);
}

// Local time in whole seconds, so two messages of the same second carry the same text and cannot
// be ordered by it.
QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The envelope that send expects. Its time is the moment of wrapping, so a message that is sent
// again gets a new outer time while the time inside its data stays as it was.
json innerFrame(const char *flag, json data)
{
    json inner = json::object();
    inner["flag"] = flag;
    inner["data"] = std::move(data);
    inner["time"] = s(nowText());
    return inner;
}

// Accepts TCP connections and hands each descriptor to the server, which runs TLS itself so that
// it can read the opening handshake before anything answers it.
class Listener : public QTcpServer {
public:
    explicit Listener(std::function<void(qintptr)> onIncoming)
        : m_onIncoming(std::move(onIncoming))
    {
    }

protected:
    // Replaces the default, which would wrap the descriptor in a QTcpSocket and queue it. The
    // callback takes over the descriptor instead.
    void incomingConnection(qintptr descriptor) override { m_onIncoming(descriptor); }

private:
    std::function<void(qintptr)> m_onIncoming;
};

} // namespace

// HTTP header names ignore case, so "Token" and "token" match. With duplicates the first one wins,
// and an absent header looks the same as one with an empty value.
QByteArray ServiceSocketServer::Handshake::header(const QByteArray &name) const
{
    for (const auto &[k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

QString ServiceSocketServer::Frame::flag() const
{
    return field(inner, "flag");
}

// A frame without data gives a JSON null, which field() reads as empty.
ServiceJson ServiceSocketServer::Frame::data() const
{
    auto it = inner.find("data");
    return it == inner.end() ? json() : *it;
}

// Nothing listens until listen is called. The restart timer fires once and repeats the address,
// port and TLS configuration held in the members.
ServiceSocketServer::ServiceSocketServer(LocalService &service, QObject *parent)
    : QObject(parent)
    , m_service(service)
{
    m_pingTimer.setInterval(defaultPingIntervalMs);
    connect(&m_pingTimer, &QTimer::timeout, this, &ServiceSocketServer::ping);
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, [this] { listen(m_address, m_port, m_tls); });
}

// The sockets are children of this object, and QObject deletes children after the members are
// gone. Closing here detaches their handlers while the lists they touch still exist.
ServiceSocketServer::~ServiceSocketServer()
{
    close();
}

// On failure m_error holds the reason and no listener remains. The address and TLS configuration
// are stored before binding, so the restart timer can use them for another attempt.
bool ServiceSocketServer::listen(
    const QHostAddress &address, quint16 port, const QSslConfiguration &tls)
{
    m_address = address;
    m_tls = tls;
    m_listener = std::make_unique<Listener>([this](qintptr d) { incoming(d); });
    if (!m_listener->listen(address, port)) {
        m_error = QStringLiteral("socket listen failed: ") + m_listener->errorString();
        m_listener.reset();
        return false;
    }
    // Read back because port 0 lets the system choose. A later restart then binds the same port
    // that clients already know.
    m_port = m_listener->serverPort();
    // TLS is done on the raw socket; the upgrader only speaks the WebSocket protocol over it.
    m_upgrader = std::make_unique<QWebSocketServer>(
        QStringLiteral("corvalin-service"), QWebSocketServer::NonSecureMode);
    connect(
        m_upgrader.get(), &QWebSocketServer::newConnection, this, &ServiceSocketServer::accepted);
    m_pingTimer.start();
    return true;
}

// Also cancels a planned restart. Each list is copied and emptied, and each socket is detached
// from this object before abort, so no disconnected handler edits a list during the loops or emits
// a signal. Unacknowledged messages and receipts are left alone and are still there after a
// restart.
void ServiceSocketServer::close()
{
    m_restartTimer.stop();
    m_pingTimer.stop();
    if (m_listener)
        m_listener->close();
    m_listener.reset();
    const QList<Client> clients = m_clients;
    m_clients.clear();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const Client &c : clients) {
        // The disconnected handler will not run for these sockets, so the time last seen is noted
        // here. deliver measures the redelivery window from it.
        if (c.userId)
            m_lastSeenMs.insert(c.userId, now);
        if (c.socket) {
            c.socket->disconnect(this);
            c.socket->abort();
            c.socket->deleteLater();
        }
    }
    const QList<Pending> pending = m_pending;
    m_pending.clear();
    for (const Pending &p : pending) {
        if (p.socket) {
            p.socket->disconnect(this);
            p.socket->abort();
            p.socket->deleteLater();
        }
    }
    m_upgrading.clear();
    m_upgrader.reset();
}

bool ServiceSocketServer::isListening() const
{
    return m_listener && m_listener->isListening();
}

// With downMs of 0 or less it listens again at once. Otherwise the port stays shut for that time,
// 500 meaning about half a second, and a close in between cancels the reopening. The result of
// listen is not returned, so a caller has to ask isListening.
void ServiceSocketServer::restart(int downMs)
{
    const quint16 port = m_port;
    close();
    m_port = port;
    if (downMs <= 0)
        listen(m_address, m_port, m_tls);
    else
        m_restartTimer.start(downMs);
}

// A userId of 0 means all users. abort cuts the connection without a closing handshake, so the
// client sees it as a lost connection.
void ServiceSocketServer::dropConnections(qint64 userId)
{
    for (const Client &c : std::as_const(m_clients)) {
        if (c.socket && (userId == 0 || c.userId == userId))
            c.socket->abort();
    }
}

// The next count complete requests will get no answer: readHandshake counts m_stallNext down and
// leaves those sockets in m_pending. A new call replaces what is left of the old count, and a
// negative count acts as 0.
void ServiceSocketServer::stallHandshakes(int count)
{
    m_stallNext = std::max(0, count);
}

int ServiceSocketServer::stalledCount() const
{
    int n = 0;
    for (const Pending &p : m_pending)
        n += (p.stalled && p.socket) ? 1 : 0;
    return n;
}

// Ends a stall by dropping the held sockets, not by answering them, so their clients have to
// connect again. The count is cleared too, and new requests are handled as usual.
void ServiceSocketServer::releaseStalled()
{
    m_stallNext = 0;
    for (const Pending &p : std::as_const(m_pending)) {
        if (p.stalled && p.socket)
            p.socket->abort();
    }
}

void ServiceSocketServer::setPingInterval(int ms)
{
    m_pingTimer.setInterval(ms);
}

// Switching on has no effect while nothing listens. Each successful listen starts the timer again,
// so switching off lasts until the next one.
void ServiceSocketServer::setPingEnabled(bool on)
{
    if (on && isListening())
        m_pingTimer.start();
    else
        m_pingTimer.stop();
}

// Takes over a raw descriptor and starts TLS on it. The socket waits in m_pending until its
// request is complete, and readyRead fires for decrypted bytes, so readHandshake sees plain HTTP.
void ServiceSocketServer::incoming(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        socket->deleteLater();
        return;
    }
    socket->setSslConfiguration(m_tls);
    m_pending.append({ socket, false });
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readHandshake(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        // Entries whose socket is already null are swept out together with this one.
        m_pending.removeIf([socket](const Pending &p) { return p.socket == socket || !p.socket; });
        socket->deleteLater();
    });
    connect(socket, &QSslSocket::sslErrors, socket, [](const QList<QSslError> &) {});
    socket->startServerEncryption();
}

// Runs at each readyRead until the blank line after the headers has arrived, so a request split
// over several packets is looked at again from its start. It is then stalled, refused, or passed
// to the upgrader. Each request with complete headers is logged in m_handshakes with its outcome,
// 0 standing for stalled and 101 for passed on.
void ServiceSocketServer::readHandshake(QSslSocket *socket)
{
    auto it = std::find_if(m_pending.begin(), m_pending.end(),
        [socket](const Pending &p) { return p.socket == socket; });
    if (it == m_pending.end() || it->stalled)
        return;
    // Only peeked: the upgrader reads the same bytes again.
    const QByteArray head = socket->peek(maxHandshakeBytes);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        // peek returns at most maxHandshakeBytes, so a full buffer without the blank line could
        // not become complete by waiting. A shorter one just waits for more bytes.
        if (head.size() >= maxHandshakeBytes)
            refuse(socket, 400, "Bad Request");
        return;
    }
    Handshake hs;
    // A monotonic clock reading, fit for measuring the gap between two handshakes but not a time
    // of day.
    hs.atMs = QDeadlineTimer::current().deadline();
    // Splitting at the line feed leaves a carriage return on each line, which trimmed removes.
    // "GET /service?x=1 HTTP/1.1" gives the method GET and the path /service?x=1, and value()
    // gives empty parts where the line is too short.
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    hs.method = request.value(0);
    hs.path = request.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        // The first colon separates, so "Host: localhost:8080" keeps its port in the value. A line
        // without a colon, or with nothing before it, is skipped.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            hs.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }

    // Tested before path and token, so any complete request can be stalled. The stalled flag makes
    // later readyRead calls return at the top, which keeps the request from being logged or
    // counted twice.
    if (m_stallNext > 0) {
        --m_stallNext;
        it->stalled = true;
        hs.status = 0;
        m_handshakes.append(hs);
        emit handshakeStalled();
        return;
    }
    // The query is cut off for the comparison: /service?x=1 passes, while /service/ gets a 404.
    if (hs.method != "GET" || hs.path.split('?').value(0) != "/service") {
        hs.status = 404;
        m_handshakes.append(hs);
        refuse(socket, 404, "Not Found");
        return;
    }
    if (hs.header("upgrade").compare("websocket", Qt::CaseInsensitive) != 0) {
        hs.status = 400;
        m_handshakes.append(hs);
        refuse(socket, 400, "Bad Request");
        return;
    }
    // The token is checked before the upgrade, so a client with an unknown one gets a plain HTTP
    // 401 and no WebSocket is made for it.
    ServiceUser *user = m_service.store().userForToken(QString::fromUtf8(hs.header("token")));
    if (!user) {
        hs.status = 401;
        m_handshakes.append(hs);
        refuse(socket, 401, "Unauthorized");
        return;
    }
    hs.userId = user->id;
    hs.status = 101;
    m_handshakes.append(hs);
    // The QWebSocket that comes out of the upgrader knows nothing of the user, so accepted finds
    // this handshake again by the peer port. It has to be stored before handleConnection.
    m_upgrading.insert(socket->peerPort(), hs);
    m_pending.erase(it);
    // The upgrader drives the socket from here. If the handlers stayed connected, the disconnected
    // one would still delete a socket that now belongs to the upgrader.
    socket->disconnect(this);
    m_upgrader->handleConnection(socket);
    // The whole request may already be in the buffer, in which case no further readyRead would
    // come by itself. Emitting it makes the upgrader read the bytes that were peeked.
    emit socket->readyRead();
}

// Answers with an empty HTTP response and hangs up once it is written. The handlers are detached
// first, so later bytes do not lead back into readHandshake, and the entry in m_pending must
// therefore be removed here. That invalidates the caller's iterator, so callers return right
// after.
void ServiceSocketServer::refuse(QSslSocket *socket, int status, const QByteArray &reason)
{
    socket->disconnect(this);
    m_pending.removeIf([socket](const Pending &p) { return p.socket == socket || !p.socket; });
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
}

void ServiceSocketServer::accepted()
{
    while (m_upgrader && m_upgrader->hasPendingConnections()) {
        QWebSocket *ws = m_upgrader->nextPendingConnection();
        if (!ws)
            break;
        ws->setParent(this);
        // take also removes the entry, so a later connection from the same port number cannot
        // inherit this user. A userId of 0 means that no accepted handshake belongs to the socket,
        // and it is dropped.
        const Handshake hs = m_upgrading.take(ws->peerPort());
        if (hs.userId == 0) {
            ws->abort();
            ws->deleteLater();
            continue;
        }
        Client c;
        c.socket = ws;
        c.userId = hs.userId;
        c.token = QString::fromUtf8(hs.header("token"));
        c.lang = QString::fromUtf8(hs.header("lang"));
        // A hash of a fresh uuid names this one connection. relayCall sends it along as
        // client_md5, and the other side uses it to address its answer to this device. It changes
        // with each connection.
        c.md5 = QString::fromLatin1(
            QCryptographicHash::hash(QUuid::createUuid().toByteArray(), QCryptographicHash::Md5)
                .toHex());
        m_clients.append(c);
        connect(ws, &QWebSocket::textMessageReceived, this,
            [this, ws](const QString &text) { textFrame(ws, text); });
        connect(ws, &QWebSocket::disconnected, this, [this, ws] {
            qint64 user = 0;
            // Null entries are removed too, but the user is taken from the entry of this socket
            // alone. If that entry is already gone, user stays 0 and nothing is recorded or
            // emitted.
            m_clients.removeIf([ws, &user](const Client &c) {
                if (c.socket != ws && c.socket)
                    return false;
                if (c.socket == ws)
                    user = c.userId;
                return true;
            });
            ws->deleteLater();
            if (user) {
                m_lastSeenMs.insert(user, QDateTime::currentMSecsSinceEpoch());
                emit disconnected(user);
            }
        });
    }
}

// The pointer leads into m_clients and holds until that list changes, so it must not be kept.
ServiceSocketServer::Client *ServiceSocketServer::clientOf(const QWebSocket *socket)
{
    for (Client &c : m_clients) {
        if (c.socket == socket)
            return &c;
    }
    return nullptr;
}

// Handles one incoming frame: a pong is plain text and is counted before any decryption, and the
// rest is decrypted with the user's key, recorded in m_received and dispatched by flag. Frames
// that cannot be read are dropped while the connection stays open. With m_readFrames off, frames
// are counted but not acknowledged. frameReceived comes last, so its listeners see the effects of
// the frame.
void ServiceSocketServer::textFrame(QWebSocket *socket, const QString &text)
{
    Client *client = clientOf(socket);
    if (!client)
        return;
    if (text == QLatin1String("pong")) {
        ++m_pongs;
        return;
    }
    if (!m_readFrames) {
        ++m_unread;
        return;
    }
    ServiceUser *user = m_service.store().user(client->userId);
    if (!user)
        return;
    const auto plain
        = ServiceCrypto::decodeFrame(m_service.store().keysOf(*user).privatePem, text.toUtf8());
    if (!plain) {
        qWarning("[service] socket: a frame of user %lld could not be decrypted",
            qlonglong(client->userId));
        return;
    }
    // The last argument turns off exceptions: a syntax error gives a discarded value, which is no
    // object and so falls into the check below.
    json inner = json::parse(plain->toStdString(), nullptr, false);
    if (!inner.is_object()) {
        qWarning("[service] socket: a frame of user %lld is not a JSON object",
            qlonglong(client->userId));
        return;
    }
    m_received.append({ client->userId, inner });
    // Copied because a slot connected to subscribed could change m_clients and leave client
    // dangling before the last emit needs the id.
    const qint64 userId = client->userId;
    const QString flag = field(inner, "flag");
    const json data = inner.contains("data") ? inner["data"] : json();
    if (flag == QLatin1String("subscribe")) {
        if (q(data) == QLatin1String("chat")) {
            client->subscribed = true;
            json confirm = json::object();
            confirm["name"] = "chat";
            // Confirmed before the resends, so the client knows it is subscribed when the first
            // message arrives.
            send(*client, innerFrame("subscribe", confirm));
            // What did not reach this user, or was not acknowledged, goes out again.
            const QList<json> unacked = m_unacked.value(userId).values();
            // The resends go to this device alone and bypass deliver, so m_deliveries does not
            // count them.
            for (const json &d : unacked)
                send(*client, innerFrame("chat", d));
            emit subscribed(userId);
        }
    } else if (flag == QLatin1String("chat") && data.is_object()) {
        handleChat(*client, data);
    }
    emit frameReceived(userId);
}

// The order of the tests matters. An acknowledgement is taken first, so one that carries the type
// call is not relayed as a call. Calls come next because they have actions of their own, such as
// reply. Whatever is left, unknown actions included, is relayed as a message.
void ServiceSocketServer::handleChat(Client &client, const json &data)
{
    const QString action = field(data, "action");
    if (action == QLatin1String("received")) {
        const QString uuid = field(data, "uuid");
        // One acknowledgement counts for the whole user: the other devices will not get the
        // message again when they subscribe.
        auto it = m_unacked.find(client.userId);
        if (it != m_unacked.end())
            it->remove(uuid);
        return;
    }
    if (field(data, "type") == QLatin1String("call")) {
        relayCall(client, data);
        return;
    }
    if (action == QLatin1String("read")) {
        readReceipt(client, data);
        return;
    }
    if (action == QLatin1String("chat-read")) {
        chatRead(client, data);
        return;
    }
    if (action == QLatin1String("recall")) {
        recall(client, data);
        return;
    }
    relayMessage(client, data);
}

// An unknown user gives an empty object, so readers of the card cannot count on a name.
ServiceJson ServiceSocketServer::userCard(qint64 userId)
{
    json card = json::object();
    if (ServiceUser *u = m_service.store().user(userId)) {
        card["name"] = s(u->name);
        card["avatar"] = s(u->avatar);
    }
    return card;
}

// Stores a message and delivers it to each recipient as that side sees the chat. The uuid chosen
// by the client is its identity: one that is already stored is confirmed and nothing more. On
// success the sender gets chat-arrived and then send, on refusal chat-arrived and then fail. With
// m_autoRespond off these answers are left out, but storing and delivering go on.
void ServiceSocketServer::relayMessage(Client &client, const json &data)
{
    const QString uuid = field(data, "uuid");
    if (uuid.isEmpty())
        return;
    const QString groupId = field(data, "group_id");
    const QString peer = field(data, "user_id");
    const qint64 from = client.userId;
    if (m_service.store().message(uuid)) {
        // A resend: confirmed again, never delivered twice.
        if (m_autoRespond) {
            respond(from, QStringLiteral("chat-arrived"), uuid, {}, {}, client.socket);
            respond(from, QStringLiteral("send"), uuid, groupId, peer, client.socket);
        }
        return;
    }
    // Refused: taken off the resend queue, and failed. Nothing is stored, so a resend of it is
    // refused again.
    const auto refuse = [&] {
        if (m_autoRespond) {
            respond(from, QStringLiteral("chat-arrived"), uuid, {}, {}, client.socket);
            respond(from, QStringLiteral("fail"), uuid, groupId, peer, client.socket);
        }
    };
    ServiceMessage m;
    m.uuid = uuid;
    m.from = from;
    m.groupId = groupId;
    m.data = data;
    // A clock set in m_clock replaces the local time.
    m.time = m_clock ? m_clock() : nowText();
    ServiceStore &store = m_service.store();
    QList<qint64> recipients;
    const ServiceGroup *g = nullptr;
    if (!groupId.isEmpty()) {
        g = store.group(groupId);
        if (!g || !g->maySpeak(from)) {
            refuse();
            return;
        }
        for (const ServiceGroup::Member &member : g->members)
            recipients.append(member.userId);
    } else {
        // An empty or non-numeric user_id leaves ok false. That case, an unknown peer and a peer
        // who blocks the sender are refused in the same way, so the sender cannot tell them apart.
        bool ok = false;
        m.to = peer.toLongLong(&ok);
        if (!ok || !store.user(m.to) || store.blocks(m.to, from)) {
            refuse();
            return;
        }
        recipients = { m.to };
    }
    store.addMessage(m);

    // What the receiving side stores: the chat is named from its own point of view.
    json out = json::object();
    out["uuid"] = s(uuid);
    out["type"] = data.contains("type") ? data["type"] : json("text");
    out["data"] = data.contains("data") ? data["data"] : json("");
    out["quote_id"] = s(field(data, "quote_id"));
    out["time"] = s(m.time);
    out["user"] = userCard(from);
    if (g) {
        out["group_id"] = s(groupId);
        out["user_id"] = "";
        for (const qint64 member : recipients) {
            json copy = out;
            copy["send_user_id"] = member == from ? "" : s(QString::number(from));
            faceGroup(copy, member, *g);
            // The sender is a member too, so the sender's other devices get the message here. The
            // device that wrote it is skipped, but deliver still keeps the copy for that user.
            deliver(member, copy, member == from ? client.socket.data() : nullptr);
        }
    } else {
        json toPeer = out;
        toPeer["group_id"] = "";
        toPeer["user_id"] = s(QString::number(from));
        toPeer["send_user_id"] = s(QString::number(from));
        // The name in the sender's card is replaced by the one that the store gives for the peer's
        // side of this chat.
        const ServiceStore::ChatFace face = store.userChatFace(m.to, from);
        toPeer["user"]["name"] = s(face.name);
        toPeer["remind"] = face.remind;
        deliver(m.to, toPeer);
        // The sender's other devices see their own message, in the chat named after the peer:
        // without an author card, the name given is the chat's.
        json own = out;
        own.erase("user");
        own["group_id"] = "";
        own["user_id"] = s(peer);
        own["send_user_id"] = "";
        const ServiceStore::ChatFace peerFace = store.userChatFace(from, m.to);
        own["name"] = s(peerFace.name);
        own["avatar"] = s(peerFace.avatar);
        own["remind"] = peerFace.remind;
        // In a chat with oneself the delivery above has already reached every subscribed device. A
        // second one with the same uuid would show up twice and overwrite the kept copy.
        if (m.to != from)
            deliver(from, own, client.socket.data());
    }
    if (m_autoRespond) {
        respond(from, QStringLiteral("chat-arrived"), uuid, {}, {}, client.socket);
        respond(from, QStringLiteral("send"), uuid, groupId, peer, client.socket);
    }
}

// Marks one message as read. The receipt has an id of its own: "abc:read" refers to the message
// abc, as the suffix is 5 characters long. Ids in m_receipts are handled once, and a repeat is
// just confirmed. A reader's own message, one already read and one outside the reader's chats
// change nothing. The confirmation carries the full receipt id, suffix included.
void ServiceSocketServer::readReceipt(Client &client, const json &data)
{
    const QString receipt = field(data, "uuid");
    const QString uuid = receipt.endsWith(QLatin1String(":read")) ? receipt.chopped(5) : receipt;
    if (!m_receipts.contains(receipt)) {
        m_receipts.insert(receipt);
        ServiceMessage *m = m_service.store().message(uuid);
        if (m && m->from != client.userId && !m->readBy.contains(client.userId)
            && m_service.store().isInChat(*m, client.userId)) {
            m->readBy.insert(client.userId);
            if (m_autoRespond)
                tellRead(*m, client.userId, client.socket);
        }
    }
    if (m_autoRespond)
        respond(client.userId, QStringLiteral("chat-arrived"), receipt, {}, {}, client.socket);
}

// Each side gets the chat under its own partner's id: for a message from 7 to 9, user 7 hears of
// the chat with 9, and the other devices of 9 hear of the chat with 7. For a group the group id
// alone names the chat. The author's devices need not be subscribed, the reader's must be.
void ServiceSocketServer::tellRead(
    const ServiceMessage &m, qint64 reader, const QWebSocket *readerSocket)
{
    // The sender's devices learn that it was read; the reader's other devices read it too.
    const QString peer = m.groupId.isEmpty() ? QString::number(m.to) : QString();
    respond(m.from, QStringLiteral("read"), m.uuid, m.groupId, peer);
    const QString readerPeer = m.groupId.isEmpty() ? QString::number(m.from) : QString();
    for (Client &c : m_clients) {
        if (c.userId == reader && c.socket != readerSocket && c.subscribed)
            respond(reader, QStringLiteral("read"), m.uuid, m.groupId, readerPeer, c.socket);
    }
}

// Marks a whole chat as read, named by group_id if there is one and by user_id otherwise. As with
// single receipts, the id is handled once and a repeat is just confirmed. The author of each newly
// read message gets a separate read response.
void ServiceSocketServer::chatRead(Client &client, const json &data)
{
    const QString receipt = field(data, "uuid");
    const QString groupId = field(data, "group_id");
    bool ok = false;
    const qint64 peer = field(data, "user_id").toLongLong(&ok);
    if (!m_receipts.contains(receipt)) {
        m_receipts.insert(receipt);
        // Every message of the chat the reader had not read yet: read now, and its sender hears.
        for (const auto &m : m_service.store().messages()) {
            // In a private chat only the peer's messages to the reader count: when 9 reads the
            // chat with 7, those from 7 to 9 match and those from 9 to 7 do not. Without a usable
            // user_id, ok is false and no private message matches.
            const bool inChat = groupId.isEmpty()
                ? (ok && m->groupId.isEmpty() && m->from == peer && m->to == client.userId)
                : (m->groupId == groupId && m->from != client.userId);
            if (!inChat || m->recalled || m->readBy.contains(client.userId))
                continue;
            // Needed for groups alone, since the private test above has already shown that the
            // reader is the recipient.
            if (!groupId.isEmpty() && !m_service.store().isInChat(*m, client.userId))
                continue;
            m->readBy.insert(client.userId);
            if (m_autoRespond)
                respond(m->from, QStringLiteral("read"), m->uuid, m->groupId,
                    m->groupId.isEmpty() ? QString::number(m->to) : QString());
        }
        // The user's other devices mark the chat read too.
        for (Client &c : m_clients) {
            if (c.userId == client.userId && c.socket != client.socket && c.subscribed) {
                json r = json::object();
                r["type"] = "response";
                r["data"] = "chat-read";
                r["uuid"] = s(receipt);
                r["group_id"] = s(groupId);
                r["user_id"] = s(field(data, "user_id"));
                send(c, innerFrame("chat", r));
            }
        }
    }
    if (m_autoRespond)
        respond(client.userId, QStringLiteral("chat-arrived"), receipt, {}, {}, client.socket);
}

// Withdraws a message for everyone in its chat, which only its author may do. The message stays in
// the store with its flag set, and a repeated recall is confirmed without telling anyone again. An
// unknown uuid or another user's message gets chat-arrived followed by fail.
void ServiceSocketServer::recall(Client &client, const json &data)
{
    const QString uuid = field(data, "uuid");
    ServiceMessage *m = m_service.store().message(uuid);
    const bool allowed = m && m->from == client.userId;
    if (allowed && !m->recalled) {
        m->recalled = true;
        // If the group no longer exists, the author alone is told.
        QList<qint64> users { m->from };
        if (!m->groupId.isEmpty()) {
            if (const ServiceGroup *g = m_service.store().group(m->groupId)) {
                users.clear();
                for (const ServiceGroup::Member &member : g->members)
                    users.append(member.userId);
            }
        } else {
            users.append(m->to);
        }
        for (const qint64 u : users) {
            // A copy still waiting for its delivery is never delivered now.
            auto pending = m_unacked.find(u);
            if (pending != m_unacked.end())
                pending->remove(uuid);
            // respond keeps nothing for later, so this notice reaches the devices connected right
            // now.
            respond(u, QStringLiteral("recall"), uuid, m->groupId, {});
        }
    }
    if (m_autoRespond) {
        respond(client.userId, QStringLiteral("chat-arrived"), uuid, {}, {}, client.socket);
        if (!allowed)
            respond(client.userId, QStringLiteral("fail"), uuid, {}, {}, client.socket);
    }
}

// Passes a call signal on without storing it as a message. If the payload names a subscribed
// device of the callee, that device alone gets it. Otherwise, also when the named device is gone,
// it goes to all the callee's subscribed devices through deliver.
void ServiceSocketServer::relayCall(Client &client, const json &data)
{
    const QString uuid = field(data, "uuid");
    bool ok = false;
    const qint64 to = field(data, "user_id").toLongLong(&ok);
    // Copies, so the later steps do not depend on the reference into m_clients.
    const QString fromMd5 = client.md5;
    const qint64 from = client.userId;
    const QPointer<QWebSocket> fromSocket = client.socket;
    // Per sender: the callee's reply reuses the caller's call token as its uuid.
    const QString receipt = QStringLiteral("call:%1:").arg(client.userId) + uuid;
    // With the sender in the key, token abc from user 7 is call:7:abc and the reply from user 9 is
    // call:9:abc, so both pass while a resend of either is dropped.
    if (ok && !m_receipts.contains(receipt)) {
        m_receipts.insert(receipt);
        // The data field holds JSON as text, so it is parsed a second time. Anything that is no
        // string or does not parse to an object becomes an empty object, which names no device and
        // no action.
        json payload = json::parse(q(data.value("data", json(""))).toStdString(), nullptr, false);
        if (!payload.is_object())
            payload = json::object();
        json out = data;
        out["user_id"] = s(QString::number(from));
        out["send_user_id"] = s(QString::number(from));
        out["group_id"] = "";
        out["client_md5"] = s(fromMd5);
        out["user"] = userCard(from);
        // Answers, offers and candidates name the device they are for.
        const QString addressed = field(payload, "client_md5");
        Client *target = nullptr;
        for (Client &c : m_clients) {
            if (c.userId == to && c.subscribed && !addressed.isEmpty() && c.md5 == addressed)
                target = &c;
        }
        if (target) {
            // Sent directly and not kept in m_unacked, so it is not repeated if the device has to
            // subscribe again.
            if (send(*target, innerFrame("chat", out)))
                ++m_deliveries[{ uuid, to }];
        } else {
            deliver(to, out);
        }
        // One device replied: the user's other devices stop ringing.
        if (field(payload, "action") == QLatin1String("reply")) {
            // The cancel has a uuid of its own, so it is not mistaken for the call it ends. It
            // goes to the devices subscribed now and is not kept for later ones.
            json cancel = json::object();
            cancel["uuid"] = s(QUuid::createUuid().toString(QUuid::WithoutBraces));
            cancel["type"] = "call";
            cancel["action"] = "cancel_call";
            cancel["data"] = "";
            cancel["user_id"] = s(QString::number(from));
            cancel["group_id"] = "";
            for (Client &c : m_clients) {
                if (c.userId == from && c.socket != fromSocket && c.subscribed)
                    send(c, innerFrame("chat", cancel));
            }
        }
    }
    // Also reached for a repeated uuid, so a resend is confirmed although it is not relayed again.
    // If the calling device has left the list, nobody is answered.
    for (Client &c : m_clients) {
        if (c.socket == fromSocket && m_autoRespond)
            respond(from, QStringLiteral("chat-arrived"), uuid, {}, {}, c.socket);
    }
}

// m_seqOf maps a uuid to its number and m_bySeq maps the number to the message, and both must
// change together. A known uuid gets new data under its old number: after a, b and a again, a
// still has its first number.
void ServiceSocketServer::Unacked::put(const QString &uuid, const json &data)
{
    const auto it = m_seqOf.constFind(uuid);
    if (it != m_seqOf.cend()) {
        m_bySeq[*it].second = data;
        return;
    }
    m_seqOf.insert(uuid, m_next);
    m_bySeq.emplace(m_next++, std::pair { uuid, data });
}

void ServiceSocketServer::Unacked::remove(const QString &uuid)
{
    const auto it = m_seqOf.find(uuid);
    if (it == m_seqOf.end())
        return;
    // This erase reads the number through the iterator, so it has to come before the entry in
    // m_seqOf goes. An unknown uuid has returned above, which makes repeated acknowledgements
    // harmless.
    m_bySeq.erase(*it);
    m_seqOf.erase(it);
}

// Gives copies, so a caller can loop over them even if entries are removed meanwhile.
QList<json> ServiceSocketServer::Unacked::values() const
{
    QList<json> out;
    out.reserve(qsizetype(m_bySeq.size()));
    for (const auto &entry : m_bySeq)
        out.append(entry.second.second);
    return out;
}

// Keeps the message for the user and sends it to each subscribed device except skip. A user
// without a subscribed device counts as away when never seen before or gone for longer than the
// window: with a window of 60000, someone who left 59 seconds ago still gets it later, someone who
// left 61 seconds ago does not.
void ServiceSocketServer::deliver(qint64 userId, const json &data, const QWebSocket *skip)
{
    const QString uuid = field(data, "uuid");
    // Kept for the next subscription unless the user has been away for long.
    const bool away = !isSubscribed(userId)
        && (!m_lastSeenMs.contains(userId)
            || QDateTime::currentMSecsSinceEpoch() - m_lastSeenMs.value(userId)
                > m_redeliveryWindowMs);
    // Kept even for a subscribed user, since handing a frame to a socket does not prove that it
    // arrived.
    if (!away)
        m_unacked[userId].put(uuid, data);
    for (Client &c : m_clients) {
        if (c.userId != userId || !c.subscribed || c.socket == skip)
            continue;
        // Counts devices, not messages: a user with two subscribed devices adds 2 for one message.
        if (send(c, innerFrame("chat", data)))
            ++m_deliveries[{ uuid, userId }];
    }
}

// Goes to all the user's connections, subscribed or not, unless only names a single one. Nothing
// is kept for a user who is not connected.
void ServiceSocketServer::respond(qint64 userId, const QString &kind, const QString &uuid,
    const QString &groupId, const QString &peerId, const QWebSocket *only)
{
    json r = json::object();
    r["type"] = "response";
    r["data"] = s(kind);
    r["uuid"] = s(uuid);
    r["group_id"] = s(groupId);
    r["user_id"] = s(peerId);
    for (Client &c : m_clients) {
        if (c.userId != userId || (only && c.socket != only))
            continue;
        send(c, innerFrame("chat", r));
    }
}

// True means that the user had a connection when the response was sent, not that it arrived.
bool ServiceSocketServer::pushResponse(qint64 userId, const QString &kind, const QString &uuid,
    const QString &groupId, const QString &peerId)
{
    if (connectionCount(userId) == 0)
        return false;
    respond(userId, kind, uuid, groupId, peerId);
    return true;
}

// Encrypts with the user's public key and passes the token and language of this connection along,
// so each device needs its own encoding. False means a missing socket, an unknown user or an empty
// encoding. True means that the text was handed to the socket.
bool ServiceSocketServer::send(Client &client, const json &inner, bool encrypted)
{
    if (!client.socket)
        return false;
    QByteArray text;
    if (encrypted) {
        ServiceUser *user = m_service.store().user(client.userId);
        if (!user)
            return false;
        text = ServiceCrypto::encodeFrame(m_service.store().keysOf(*user).publicPem,
            QByteArray::fromStdString(inner.dump()), client.token, client.lang);
    } else {
        text = QByteArray::fromStdString(inner.dump());
    }
    if (text.isEmpty())
        return false;
    client.socket->sendTextMessage(QString::fromUtf8(text));
    return true;
}

bool ServiceSocketServer::push(qint64 userId, const ServiceJson &inner, bool encrypted)
{
    bool any = false;
    for (Client &c : m_clients) {
        // send stands before any, because the short circuit would otherwise leave out every device
        // after the first success.
        if (c.userId == userId)
            any = send(c, inner, encrypted) || any;
    }
    return any;
}

// Sends the text as it is, without envelope or encryption, to subscribed and unsubscribed devices
// alike.
bool ServiceSocketServer::pushRaw(qint64 userId, const QString &text)
{
    bool any = false;
    for (Client &c : m_clients) {
        if (c.userId == userId && c.socket) {
            c.socket->sendTextMessage(text);
            any = true;
        }
    }
    return any;
}

// Returns the data of the user's chat frames in the order they arrived. An empty action matches
// all of them, and frames that could not be decrypted or parsed are not among them.
QList<ServiceJson> ServiceSocketServer::chatFrames(qint64 userId, const QString &action) const
{
    QList<ServiceJson> out;
    for (const Frame &f : m_received) {
        if (f.userId != userId || f.flag() != QLatin1String("chat"))
            continue;
        const json d = f.data();
        if (action.isEmpty() || field(d, "action") == action)
            out.append(d);
    }
    return out;
}

// A userId of 0 counts the connections of all users.
int ServiceSocketServer::connectionCount(qint64 userId) const
{
    int n = 0;
    for (const Client &c : m_clients)
        n += (c.socket && (userId == 0 || c.userId == userId)) ? 1 : 0;
    return n;
}

bool ServiceSocketServer::hasSessionConnection(const QString &token) const
{
    for (const Client &c : m_clients) {
        if (c.socket && !token.isEmpty() && c.token == token)
            return true;
    }
    return false;
}

// Ends the connections of one login with a normal closing handshake, unlike dropConnections, and
// leaves the user's other logins open. An empty token matches none.
void ServiceSocketServer::closeSession(const QString &token)
{
    for (const Client &c : std::as_const(m_clients)) {
        if (c.socket && !token.isEmpty() && c.token == token)
            c.socket->close(QWebSocketProtocol::CloseCodeNormal);
    }
}

bool ServiceSocketServer::isSubscribed(qint64 userId) const
{
    for (const Client &c : m_clients) {
        if (c.socket && c.userId == userId && c.subscribed)
            return true;
    }
    return false;
}

// Stores a tip about a group and delivers it to the members, so it is kept and resent like a
// message. The tip travels as JSON text inside a string. An unknown group stores and sends
// nothing.
void ServiceSocketServer::tellGroup(const QString &groupId, qint64 actor, const json &tip,
    const QList<qint64> &alsoTo, bool toActor)
{
    const ServiceGroup *g = m_service.store().group(groupId);
    if (!g)
        return;
    json data = json::object();
    data["type"] = "tip";
    data["data"] = tip.dump();
    data["action"] = "send";
    data["uuid"] = s(QUuid::createUuid().toString(QUuid::WithoutBraces));
    data["user_id"] = "";
    data["group_id"] = s(groupId);
    ServiceMessage m;
    // The stored message and the delivered one share this uuid, so a receipt for the tip finds it
    // in the store.
    m.uuid = QString::fromStdString(data["uuid"].get<std::string>());
    m.from = actor;
    m.groupId = groupId;
    m.data = data;
    m.time = m_clock ? m_clock() : nowText();
    m_service.store().addMessage(m);

    json out = json::object();
    out["uuid"] = data["uuid"];
    out["type"] = "tip";
    out["data"] = data["data"];
    out["quote_id"] = "";
    out["time"] = s(m.time);
    out["user"] = userCard(actor);
    out["group_id"] = s(groupId);
    out["user_id"] = "";
    QList<qint64> recipients;
    for (const ServiceGroup::Member &member : g->members)
        recipients.append(member.userId);
    // Reaches people outside the current member list without telling anyone twice: members 1 and 2
    // with alsoTo 2 and 3 give 1, 2 and 3.
    for (const qint64 id : alsoTo) {
        if (!recipients.contains(id))
            recipients.append(id);
    }
    for (const qint64 member : recipients) {
        // Applies to the combined list, so an actor named in alsoTo is left out as well unless
        // toActor is set.
        if (member == actor && !toActor)
            continue;
        json copy = out;
        copy["send_user_id"] = member == actor ? "" : s(QString::number(actor));
        faceGroup(copy, member, *g);
        deliver(member, copy);
    }
}

// Adds the fields that depend on who looks at the group, so it must work on a separate copy for
// each member.
void ServiceSocketServer::faceGroup(json &message, qint64 viewer, const ServiceGroup &group)
{
    // A tip never alerts by its type; `remind` is the member's switch that a new row keeps.
    const ServiceStore::ChatFace face = m_service.store().groupChatFace(viewer, group);
    json g = json::object();
    g["name"] = s(face.name);
    g["avatar"] = s(face.avatar);
    message["group"] = g;
    message["remind"] = face.remind;
    message["show_nick"] = face.showNick;
}

// Creates the group if needed, then replaces its title and its whole member list. Members who stay
// are built anew, so settings held in their old entries are lost.
void ServiceSocketServer::setGroup(
    const QString &groupId, const QString &name, const QList<qint64> &members)
{
    ServiceGroup *g = m_service.store().group(groupId);
    if (!g) {
        ServiceGroup made;
        made.id = groupId;
        // Points at the group that addGroup returns and not at the local made, so the changes
        // below reach the store.
        g = &m_service.store().addGroup(made);
    }
    g->title = name;
    g->members.clear();
    for (const qint64 id : members) {
        ServiceGroup::Member m;
        m.userId = id;
        g->members.append(m);
    }
}

// Counts stored messages, tips from tellGroup and recalled ones included. Refused messages and
// calls are not stored and do not count.
int ServiceSocketServer::acceptedCount() const
{
    return int(m_service.store().messages().size());
}

int ServiceSocketServer::deliveries(const QString &uuid, qint64 toUser) const
{
    return m_deliveries.value({ uuid, toUser });
}

// Plain text, sent to every connection whether subscribed or not. A pong that comes back just
// raises m_pongs in textFrame.
void ServiceSocketServer::ping()
{
    for (const Client &c : std::as_const(m_clients)) {
        if (c.socket)
            c.socket->sendTextMessage(QStringLiteral("ping"));
    }
}
