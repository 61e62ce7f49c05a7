/*
 * Accepts loopback clients, pairs each with an upstream socket to the target port, and moves bytes
 * between the two in pump(). The pace m_bytes decides what drives pump(): the timer when it is
 * positive, socket signals when it is negative. At 0 nothing is forwarded and no new upstream
 * connection is dialled.
 */
#include "support/tcp_relay.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {
// Small socket buffers keep the pace visible to the peers: bytes wait in the sender, not here.
constexpr int kSocketBuffer = 16 * 1024;

void limitBuffers(QTcpSocket *s)
{
    // Without this limit Qt would read all that arrives into memory, and the sender would never
    // feel a held or slow link.
    s->setReadBufferSize(kSocketBuffer);
    s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kSocketBuffer);
    s->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSocketBuffer);
}
} // namespace

TcpRelay::TcpRelay(quint16 targetPort, QObject *parent)
    : QObject(parent)
    , m_target(targetPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpRelay::accept);
    connect(&m_tick, &QTimer::timeout, this, &TcpRelay::pump);
    // No port is given, so the system picks a free one, which port() reports.
    m_server.listen(QHostAddress::LocalHost);
}

TcpRelay::~TcpRelay()
{
    for (const Link &l : std::as_const(m_links)) {
        if (l.client)
            l.client->abort();
        if (l.upstream)
            l.upstream->abort();
    }
}

void TcpRelay::setPace(qint64 bytes, std::chrono::milliseconds interval)
{
    m_bytes = bytes;
    // For 0 and negative paces the timer stays stopped.
    m_tick.stop();
    if (bytes > 0)
        m_tick.start(interval);
    // Bytes already waiting raise no new readyRead, so the backlog has to be started here. With
    // 1000 bytes per 100 ms and 2500 waiting, 1000 go now and 1000 and 500 on the next two ticks.
    pump();
}

int TcpRelay::openConnections() const
{
    int n = 0;
    for (const Link &l : m_links)
        n += (l.client && l.client->state() == QAbstractSocket::ConnectedState) ? 1 : 0;
    return n;
}

void TcpRelay::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        client->setParent(this);
        auto *upstream = new QTcpSocket(this);
        limitBuffers(client);
        limitBuffers(upstream);
        m_links.append(Link { client, upstream });
        // Under a positive pace arriving data waits for the tick; pumping here would exceed the
        // pace.
        const auto onData = [this] {
            if (m_bytes < 0)
                pump();
        };
        connect(client, &QTcpSocket::readyRead, this, onData);
        connect(upstream, &QTcpSocket::readyRead, this, onData);
        // The client may send before the upstream connection is up; forward() leaves those bytes
        // unread until this signal.
        connect(upstream, &QTcpSocket::connected, this, onData);
        // A side that closes takes the other with it; what it sent last goes on unpaced.
        const QPointer<QTcpSocket> c(client), u(upstream);
        const auto close = [](QPointer<QTcpSocket> gone, QPointer<QTcpSocket> other) {
            if (gone && gone->isOpen() && other
                && other->state() == QAbstractSocket::ConnectedState)
                other->write(gone->readAll());
            // Pending writes are still flushed before the connection closes, so the last bytes
            // written above are not cut off.
            if (other)
                other->disconnectFromHost();
            if (gone)
                gone->deleteLater();
        };
        connect(client, &QTcpSocket::disconnected, this, [c, u, close] { close(c, u); });
        connect(upstream, &QTcpSocket::disconnected, this, [c, u, close] { close(u, c); });
        pump();
    }
}

void TcpRelay::forward(QTcpSocket *from, QTcpSocket *to)
{
    if (!from || !to || m_bytes == 0 || to->state() != QAbstractSocket::ConnectedState)
        return;
    const qint64 n = m_bytes < 0 ? from->bytesAvailable() : qMin(m_bytes, from->bytesAvailable());
    if (n > 0)
        to->write(from->read(n));
}

void TcpRelay::pump()
{
    // Runs backwards so that removeAt() does not shift links still to be visited. A link goes once
    // both its sockets have been deleted, which clears the QPointers.
    for (qsizetype i = m_links.size() - 1; i >= 0; --i) {
        Link &l = m_links[i];
        if (!l.client && !l.upstream) {
            m_links.removeAt(i);
            continue;
        }
        // The flag allows one dial per link, at the first pump with a pace other than 0.
        if (!l.dialled && m_bytes != 0 && l.upstream) {
            l.dialled = true;
            l.upstream->connectToHost(QHostAddress::LocalHost, m_target);
        }
        forward(l.client, l.upstream);
        forward(l.upstream, l.client);
    }
}
