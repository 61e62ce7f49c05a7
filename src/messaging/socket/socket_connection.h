// One WebSocket connection whose socket runs on a thread of its own, so that TLS, framing and text
// decoding of a burst of frames never take the UI thread. The object itself lives on the thread
// that made it: it is used there like a QWebSocket, and the socket's events come back there in
// the order the socket raised them.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <memory>

class QThread;

class SocketConnection : public QObject {
    Q_OBJECT
public:
    explicit SocketConnection(QObject *parent = nullptr);
    // The socket is dropped on its thread and that thread ends before this returns.
    ~SocketConnection() override;

    void open(const QNetworkRequest &request, const QSslConfiguration &configuration);
    // A text frame, UTF-8: written after every frame sent before it.
    void sendText(QByteArray utf8);
    // Starts the closing handshake; `disconnected` follows.
    void close();
    // Drops the connection at once; no event follows.
    void abort();

    // The state as of the last event handed back here (close and abort apply at once).
    QAbstractSocket::SocketState state() const { return m_state; }
    QString errorString() const { return m_errorString; }

    // Live connections end with the application, before its objects go.
    static int liveCount();

signals:
    void connected();
    void disconnected();
    void errorOccurred(QAbstractSocket::SocketError error);
    // Text frames that arrived one after another, in order.
    void textsReceived(const QStringList &texts);

private:
    struct Shared;
    class Worker;

    void takeEvents();
    void shutDown();

    std::shared_ptr<Shared> m_shared;
    QThread *m_thread = nullptr;
    Worker *m_worker = nullptr;
    QAbstractSocket::SocketState m_state = QAbstractSocket::UnconnectedState;
    QString m_errorString;
    bool m_aborted = false;
};
