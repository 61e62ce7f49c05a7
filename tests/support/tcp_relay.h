// A TCP relay on loopback in front of a server, for time-out tests: it forwards at a set pace
// each way, or holds every byte as a hung process would (the system still accepts connections).
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <chrono>

class QTcpSocket;

class TcpRelay : public QObject {
    Q_OBJECT
public:
    // Relays 127.0.0.1:port() to 127.0.0.1:targetPort; it starts holding every byte.
    explicit TcpRelay(quint16 targetPort, QObject *parent = nullptr);
    ~TcpRelay() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }

    // Forwards at most `bytes` each way per connection every `interval`; 0 holds everything
    // (bytes already held go on at the next pace).
    void setPace(qint64 bytes, std::chrono::milliseconds interval);
    // Forwards everything as it comes.
    void setUnpaced() { setPace(-1, std::chrono::milliseconds(0)); }

    // Client connections accepted and not yet closed.
    int openConnections() const;

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        bool dialled = false; // a held link never reaches the server, as with a hung process
    };
    void accept();
    void pump();
    // Moves what the pace allows from one side to the other.
    void forward(QTcpSocket *from, QTcpSocket *to);

    QTcpServer m_server;
    QTimer m_tick;
    QList<Link> m_links;
    quint16 m_target;
    qint64 m_bytes = 0;
};
