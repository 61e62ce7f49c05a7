/*
 * Relays between a QWebSocket on its own thread and the object that owns it. Frames to send gather
 * in a shared queue that one posted call writes out; the socket's signals become events in a
 * second queue that one posted call turns back into signals on the owner's side. One mutex guards
 * both queues, and a flag for each keeps a second call from being posted while one is pending.
 * Opening, closing and aborting are posted to the same thread, so they run there in the order they
 * were asked for.
 */
#include "messaging/socket/socket_connection.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QSslError>
#include <QThread>
#include <QWebSocket>

#include <vector>

// What the two threads share: the frames waiting to be written and the events waiting to be
// handed back, each taken in one go by one posted call.
struct SocketConnection::Shared {
    // The kind decides which fields count: socketState for stateChanged, error and text for
    // failed, text for received. The others hold nothing of use.
    struct Event {
        enum Kind { stateChanged, opened, closed, failed, received } kind;
        QAbstractSocket::SocketState socketState = QAbstractSocket::UnconnectedState;
        QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
        QString text; // the frame, or the error's text
    };

    // Guards all the fields below, which both threads use.
    QMutex mutex;
    SocketConnection *owner = nullptr; // null once the connection is being destroyed
    std::vector<Event> events;
    // True from the posting of takeEvents until that call has taken the events.
    bool takePosted = false;
    std::vector<QByteArray> writes;
    bool writePosted = false;

    // Runs on the socket's thread. Three frames arriving before the owner gets its turn make three
    // events but one posted call.
    void push(Event event)
    {
        QMutexLocker lock(&mutex);
        if (!owner)
            return;
        events.push_back(std::move(event));
        if (std::exchange(takePosted, true))
            return;
        // Posted under the lock: the owner cannot be destroyed meanwhile, and its destruction
        // removes the call if it has not run.
        QMetaObject::invokeMethod(owner, &SocketConnection::takeEvents, Qt::QueuedConnection);
    }
};

// The half that lives on the socket's thread. The owner reaches it through posted calls and never
// touches m_ws itself.
class SocketConnection::Worker : public QObject {
public:
    explicit Worker(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared))
    {
    }

    // The socket is made here rather than in the constructor, because a QObject belongs to the
    // thread that creates it and must share its parent's thread.
    void open(const QNetworkRequest &request, const QSslConfiguration &configuration)
    {
        using Event = Shared::Event;
        m_ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        m_ws->setSslConfiguration(configuration);
        QWebSocket *ws = m_ws;
        // Each connection has the worker as its receiver, which lets drop() cut them all with one
        // disconnect.
        connect(ws, &QWebSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
            m_shared->push({ Event::stateChanged, s, {}, {} });
        });
        connect(ws, &QWebSocket::connected, this, [this] {
            m_shared->push({ Event::opened, {}, {}, {} });
        });
        connect(ws, &QWebSocket::disconnected, this, [this] {
            m_shared->push({ Event::closed, {}, {}, {} });
        });
        connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, ws](QAbstractSocket::SocketError e) {
                // The error text is read now and travels with the event, since the owner cannot
                // ask the socket on another thread.
                m_shared->push({ Event::failed, {}, e, ws->errorString() });
            });
        connect(ws, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            m_shared->push({ Event::received, {}, {}, text });
        });
        connect(ws, &QWebSocket::sslErrors, this, [](const QList<QSslError> &errors) {
            // Never ignored: the handshake fails and the attempt is retried.
            for (const QSslError &e : errors)
                qWarning("[imsocket] TLS: %s", qPrintable(e.errorString()));
        });
        m_ws->open(request);
    }

    void write()
    {
        std::vector<QByteArray> frames;
        {
            QMutexLocker lock(&m_shared->mutex);
            frames.swap(m_shared->writes);
            // Cleared under the same lock as the swap: a frame queued after this posts a new call,
            // while one queued before it is already in `frames`.
            m_shared->writePosted = false;
        }
        // Without a socket, before open or after a drop, the frames taken are discarded.
        if (!m_ws)
            return;
        for (const QByteArray &f : frames)
            m_ws->sendTextMessage(QString::fromUtf8(f));
    }

    void close()
    {
        if (m_ws)
            m_ws->close();
    }

    // Disconnects first, because abort() can itself raise signals that would become events. A
    // second call finds no socket and does nothing, so shutDown() may follow an abort.
    void drop()
    {
        if (!m_ws)
            return;
        m_ws->disconnect(this);
        m_ws->abort();
        delete std::exchange(m_ws, nullptr);
    }

private:
    std::shared_ptr<Shared> m_shared;
    QWebSocket *m_ws = nullptr;
};

namespace {
QMutex liveMutex;
QSet<SocketConnection *> &live()
{
    static QSet<SocketConnection *> set;
    return set;
}

// A thread still running when the application goes would outlive what its socket uses.
void endLiveConnections()
{
    QList<SocketConnection *> list;
    {
        QMutexLocker lock(&liveMutex);
        // Copied so that the lock is free before the deletes: the destructor takes liveMutex too
        // and would deadlock.
        list = live().values();
    }
    for (SocketConnection *c : list)
        delete c;
}
} // namespace

SocketConnection::SocketConnection(QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("im-socket"));
    // Made without a parent, as an object with one cannot be moved to another thread; shutDown()
    // deletes it.
    m_worker = new Worker(m_shared);
    m_worker->moveToThread(m_thread);
    m_thread->start();
    // A static initialiser runs once per process, so the cleanup routine is registered once
    // however many connections are made.
    static const bool routine = [] {
        qAddPostRoutine(endLiveConnections);
        return true;
    }();
    (void)routine;
    QMutexLocker lock(&liveMutex);
    live().insert(this);
}

SocketConnection::~SocketConnection()
{
    {
        QMutexLocker lock(&liveMutex);
        live().remove(this);
    }
    {
        // With the owner cleared, events raised while the thread winds down are dropped instead of
        // being posted to an object under destruction.
        QMutexLocker lock(&m_shared->mutex);
        m_shared->owner = nullptr;
    }
    // No lock may be held here: the worker could be waiting for it in push() and would never reach
    // the blocking call.
    shutDown();
}

void SocketConnection::shutDown()
{
    Worker *worker = m_worker;
    // Waits until the socket is gone, as it must be deleted on its own thread while that thread's
    // event loop still runs. Run on that same thread, this would deadlock.
    QMetaObject::invokeMethod(
        worker, [worker] { worker->drop(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // Deleted only after the thread has ended, when no call can still be running in the worker.
    delete std::exchange(m_worker, nullptr);
    delete std::exchange(m_thread, nullptr);
}

int SocketConnection::liveCount()
{
    QMutexLocker lock(&liveMutex);
    return int(live().size());
}

void SocketConnection::open(const QNetworkRequest &request, const QSslConfiguration &configuration)
{
    // Set at once, so that state() does not read unconnected until the first event arrives.
    m_state = QAbstractSocket::ConnectingState;
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, request, configuration] { worker->open(request, configuration); },
        Qt::QueuedConnection);
}

void SocketConnection::sendText(QByteArray utf8)
{
    if (m_aborted)
        return;
    QMutexLocker lock(&m_shared->mutex);
    m_shared->writes.push_back(std::move(utf8));
    // A write already posted will take this frame along with the earlier ones.
    if (std::exchange(m_shared->writePosted, true))
        return;
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->write(); }, Qt::QueuedConnection);
}

void SocketConnection::close()
{
    if (m_aborted)
        return;
    // Only an open connection turns to closing here; one still connecting keeps its state until
    // the socket reports a change.
    if (m_state == QAbstractSocket::ConnectedState)
        m_state = QAbstractSocket::ClosingState;
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->close(); }, Qt::QueuedConnection);
}

// Final: m_aborted is never reset, and takeEvents() checks it, so events already queued are not
// handed on either.
void SocketConnection::abort()
{
    if (std::exchange(m_aborted, true))
        return;
    m_state = QAbstractSocket::UnconnectedState;
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->drop(); }, Qt::QueuedConnection);
}

// Takes the whole queue under the lock but emits after releasing it, because a slot may call
// sendText(), which locks the same mutex.
void SocketConnection::takeEvents()
{
    std::vector<Shared::Event> events;
    {
        QMutexLocker lock(&m_shared->mutex);
        events.swap(m_shared->events);
        m_shared->takePosted = false;
    }
    // A slot may abort or delete this connection: nothing after that is handed on.
    QPointer<SocketConnection> guard(this);
    QStringList texts;
    for (size_t i = 0; i < events.size(); ++i) {
        // The guard is tested first, since m_aborted cannot be read once this object is gone.
        if (!guard || m_aborted)
            return;
        Shared::Event &e = events[i];
        if (e.kind == Shared::Event::received) {
            // The frames of a run go on together.
            texts.append(std::move(e.text));
            // The events received, received, closed give one textsReceived with two texts, then
            // disconnected.
            if (i + 1 < events.size() && events[i + 1].kind == Shared::Event::received)
                continue;
            emit textsReceived(std::exchange(texts, {}));
            continue;
        }
        switch (e.kind) {
        case Shared::Event::stateChanged:
            // A close asked for here stays closing until the socket has closed.
            if (!(m_state == QAbstractSocket::ClosingState
                    && e.socketState == QAbstractSocket::ConnectedState))
                m_state = e.socketState;
            break;
        case Shared::Event::opened:
            emit connected();
            break;
        case Shared::Event::closed:
            m_state = QAbstractSocket::UnconnectedState;
            emit disconnected();
            break;
        case Shared::Event::failed:
            // Stored before the signal, so that a slot can read errorString().
            m_errorString = e.text;
            emit errorOccurred(e.error);
            break;
        case Shared::Event::received:
            break;
        }
    }
}
