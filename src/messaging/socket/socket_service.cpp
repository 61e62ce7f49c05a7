#include "messaging/socket/socket_service.h"

#include "foundation/console.h"
#include "messaging/model/message_record.h"

#include "build_config.h"
#include "foundation/api/user_api.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/my_http_overrides.h"
#include "foundation/signal_wait.h"
#include "messaging/socket/frame_codec.h"
#include "messaging/socket/socket_connection.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QNetworkInformation>
#include <QPointer>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace {

// How long a close waits for the server's closing handshake before the connection is dropped.
constexpr int closeWaitMs = 1'000;

class SocketCore : public QObject {
    Q_OBJECT
public:
    SocketCore()
    {
        lastPing.start();
        reconnectTimer.setSingleShot(true);
        attemptTimer.setSingleShot(true);
        QObject::connect(&reconnectTimer, &QTimer::timeout, this, [] { SocketService::connect(); });
        QObject::connect(&liveTimer, &QTimer::timeout, this, [] { SocketService::liveManager(); });
        QObject::connect(&attemptTimer, &QTimer::timeout, this, [this] {
            endAttempt(false, QStringLiteral("no connection after %1 ms").arg(connectTimeout));
        });
    }

    QPointer<SocketConnection> ws;
    // Frames are encrypted and decrypted on its workers and come back here in order.
    FrameCodec codec;
    // The on-connect step ran for ws.
    bool live = false;
    bool connecting = false;
    bool closedByUser = false;
    QElapsedTimer lastPing;
    QStringList subscribeList;
    QHash<QString, SocketService::Listener> events;
    QTimer reconnectTimer;
    QTimer liveTimer;
    QTimer attemptTimer;
    bool watchingNetwork = false;
    QMetaObject::Connection networkWatch;

    // The attempt under way: its number, whether it is still waiting, and how it ended.
    int attemptId = 0;
    bool attemptPending = false;
    bool attemptOk = false;
    QString attemptError;
    int connectTimeout = 0;
    int attempts = 0;
    int connects = 0;
    // Handshakes the service refused since the last open connection, the earliest time the next
    // attempt may start, and whether the session was checked for this run of refusals.
    int refusals = 0;
    QDeadlineTimer backoff;
    bool sessionChecked = false;

    void endAttempt(bool ok, const QString &error)
    {
        if (!attemptPending)
            return;
        attemptPending = false;
        attemptTimer.stop();
        attemptOk = ok;
        attemptError = error;
        emit attemptEnded(attemptId);
    }

    void watch(SocketConnection *socket)
    {
        // Events of a socket that is no longer the current one are ignored; before the on-connect
        // step they belong to the attempt, after it to the open connection.
        QObject::connect(socket, &SocketConnection::connected, this, [this, socket] {
            if (socket == ws && !live)
                endAttempt(true, {});
        });
        QObject::connect(socket, &SocketConnection::textsReceived, this,
            [this, socket](const QStringList &texts) {
                if (socket == ws)
                    receive(texts);
            });
        QObject::connect(socket, &SocketConnection::disconnected, this, [this, socket] {
            if (socket != ws)
                return;
            if (!live) {
                endAttempt(false, QStringLiteral("connection closed during the handshake"));
                return;
            }
            doneStep();
        });
        QObject::connect(socket, &SocketConnection::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError) {
                if (socket != ws)
                    return;
                if (!live) {
                    endAttempt(false, socket->errorString());
                    return;
                }
                errorStep();
            });
    }

    void doneStep()
    {
        qCInfo(lcTrace, "[imsocket]============================连接关闭");
        if (!connecting && !closedByUser)
            SocketService::reConnect(0);
    }

    void errorStep();

    void receive(const QStringList &texts);
    void decode(const QStringList &frames);

signals:
    void attemptEnded(int id);
};

SocketCore &core()
{
    static auto *c = new SocketCore();
    return *c;
}

QCoro::Task<> closeSocket(SocketConnection *socket)
{
    if (!socket)
        co_return;
    QPointer<SocketConnection> guard(socket);
    socket->disconnect(&core());
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->close();
        if (guard && guard->state() != QAbstractSocket::UnconnectedState)
            co_await SignalWait::emitted(
                socket, &SocketConnection::disconnected, std::chrono::milliseconds(closeWaitMs));
    }
    if (guard) {
        guard->abort();
        guard->deleteLater();
    }
}

QCoro::Task<> runErrorStep()
{
    co_await SocketService::close(false);
    SocketService::reConnect(SocketService::reconnectDelayMs);
}

void SocketCore::errorStep()
{
    qWarning("[imsocket]=============================发生错误");
    if (closedByUser)
        return;
    runErrorStep();
}

void SocketCore::receive(const QStringList &texts)
{
    // "ping" is answered at arrival; the frames around it go to the codec in order.
    QStringList frames;
    for (const QString &text : texts) {
        if (text != QLatin1String("ping")) {
            frames.append(text);
            continue;
        }
        decode(std::exchange(frames, {}));
        lastPing.restart();
        if (ws)
            ws->sendText(QByteArrayLiteral("pong"));
    }
    decode(frames);
}

void SocketCore::decode(const QStringList &frames)
{
    if (frames.isEmpty())
        return;
    const QPointer<SocketConnection> from = ws;
    codec.decode(frames, [this, from](FrameCodec::Decoded decoded) {
        // The socket was replaced while the frame was being read: like its other events, the
        // frame is ignored.
        if (!from || from != ws)
            return;
        if (!decoded.error.isNull()) {
            qWarning("[imsocket]=======出错了：%s", qPrintable(decoded.error));
            return;
        }
        MessageRecord::noteServiceTime(decoded.message.time);
        try {
            auto it = events.constFind(decoded.message.flag);
            if (it == events.cend())
                return;
            // A copy: the listener may replace itself while it runs.
            const SocketService::Listener listener = it.value();
            listener(decoded.message);
        } catch (const std::exception &e) {
            qWarning("[imsocket]=======出错了：%s", e.what());
        } catch (...) {
            qWarning("[imsocket]=======出错了：unknown error");
        }
    });
}

// The end of one send: the frame came back from the codec and was written, or why not.
struct FrameWrite {
    bool done = false;
    QString error;
    std::coroutine_handle<> waiter;

    void finish(QString failure)
    {
        done = true;
        error = std::move(failure);
        if (waiter)
            std::exchange(waiter, nullptr).resume();
    }
};

// Suspends a send until its frame was written (or refused).
struct FrameWritten {
    std::shared_ptr<FrameWrite> write;
    bool await_ready() const noexcept { return write->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { write->waiter = h; }
    void await_resume() const noexcept { }
};

// Encrypts a frame on the codec and writes it when it comes back, in the order of the calls;
// `done` gets a null text when it was written, else why not. Raises, calling nothing, when the
// user's public key is missing or unreadable.
// What every frame of a send carries besides its own fields; read once for a list of frames.
struct FrameContext {
    QString time = MessageRecord::now();
    std::optional<QString> token;
    QString lang = Global::getSystemLanguage();
    FrameContext()
    {
        const QVariant t = LocalStorage::get(QStringLiteral("token"));
        if (t.isValid() && !t.isNull())
            token = t.toString();
    }
};

void encodeAndWrite(SocketMessage message, const FrameContext &context,
    std::function<void(const QString &failure)> done)
{
    if (message.time.isEmpty())
        message.time = context.time;
    core().codec.encode(std::move(message), context.token, context.lang,
        [done = std::move(done)](FrameCodec::Encoded encoded) {
            if (!encoded.error.isNull())
                return done(encoded.error);
            // The socket may have closed while the frame was being encrypted.
            if (!SocketService::isOpen())
                return done(QStringLiteral("WebSocket is not connected"));
            core().ws->sendText(std::move(encoded.frame));
            done({});
        });
}

// The HTTP status with which the service refused the opening handshake, or 0 when the attempt
// failed otherwise. QWebSocket only gives it in its error text.
int refusedStatus(const QString &error)
{
    static const QRegularExpression status(QStringLiteral("status code: (\\d{3})"));
    const QRegularExpressionMatch m = status.match(error);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// A refused handshake usually means the service no longer knows the session: asked once per run
// of refusals through the REST client, whose 401 ends the session like any other 401.
QCoro::Task<> checkSession()
{
    try {
        co_await UserApi::userInfo(false);
    } catch (const std::exception &e) {
        qWarning("[imsocket] session check failed: %s", e.what());
    }
}

void encodeAndWrite(SocketMessage message, std::function<void(const QString &failure)> done)
{
    encodeAndWrite(std::move(message), FrameContext(), std::move(done));
}

QSslConfiguration sslConfiguration()
{
    MyHttpOverrides::applyInstalled();
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    const QString extra = qEnvironmentVariable("CORVALIN_EXTRA_CA");
    if (!extra.isEmpty()) {
        // Added to the system's trust; verification stays on.
        const auto certs = QSslCertificate::fromPath(extra, QSsl::Pem);
        if (certs.isEmpty())
            qWarning("[imsocket] no certificate could be read from CORVALIN_EXTRA_CA");
        for (const QSslCertificate &c : certs)
            conf.addCaCertificate(c);
    }
    return conf;
}

void watchNetwork()
{
    auto &s = core();
    if (s.watchingNetwork) {
        QObject::disconnect(s.networkWatch);
        s.watchingNetwork = false;
    }
    qCInfo(lcTrace, "=============================监听网络变化了===========");
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    if (auto *info = QNetworkInformation::instance()) {
        s.networkWatch = QObject::connect(info, &QNetworkInformation::reachabilityChanged, &s, [] {
            qCInfo(lcTrace, "=============================网络变化了，检查连接情况===========");
            SocketService::liveManager();
        });
        s.watchingNetwork = true;
    }
}

} // namespace

QCoro::Task<> SocketService::startSocket()
{
    auto &s = core();
    s.closedByUser = false;
    s.refusals = 0;
    s.sessionChecked = false;
    s.liveTimer.stop();
    watchNetwork();
    s.liveTimer.start(liveCheckIntervalMs);
    co_await connect();
}

QCoro::Task<> SocketService::connect()
{
    auto &s = core();
    if (s.connecting || s.closedByUser)
        co_return;
    s.connecting = true;
    s.reconnectTimer.stop();
    setConnectionStatus(AppStatus::connecting);
    ++s.attempts;
    const int id = ++s.attemptId;
    try {
        SocketConnection *old = s.ws;
        s.ws = nullptr;
        s.live = false;
        co_await closeSocket(old);
        if (s.closedByUser || id != s.attemptId) {
            // close(byUser) ran meanwhile: this attempt stops here.
            if (id == s.attemptId)
                s.connecting = false;
            co_return;
        }
        const QNetworkRequest request = handshakeRequest(url());
        auto *socket = new SocketConnection(&s);
        s.ws = socket;
        s.watch(socket);
        s.attemptPending = true;
        s.attemptOk = false;
        s.attemptError.clear();
        s.connectTimeout = connectTimeoutMs;
        s.attemptTimer.start(connectTimeoutMs);
        socket->open(request, sslConfiguration());
        while (s.attemptPending && s.attemptId == id)
            co_await qCoro(&s, &SocketCore::attemptEnded);
        if (s.attemptId != id)
            co_return;
        if (!s.attemptOk)
            throw SocketError(s.attemptError.toStdString());
        if (s.closedByUser) {
            SocketConnection *done = s.ws;
            s.ws = nullptr;
            s.live = false;
            s.connecting = false;
            co_await closeSocket(done);
            co_return;
        }
        qCInfo(lcTrace, "[imsocket]=======socket连接成功");
        // The on-connect step.
        s.live = true;
        s.reconnectTimer.stop();
        s.connecting = false;
        s.refusals = 0;
        s.sessionChecked = false;
        ++s.connects;
        s.lastPing.restart();
        setConnectionStatus(AppStatus::normal);
        for (const QString &name : std::as_const(s.subscribeList))
            send(SocketMessage(QStringLiteral("subscribe"), name));
    } catch (const std::exception &e) {
        qWarning("[imsocket]=======连接失败:%s", e.what());
        if (s.attemptId == id) {
            SocketConnection *failed = s.ws;
            s.ws = nullptr;
            s.live = false;
            s.connecting = false;
            closeSocket(failed);
            const int status = refusedStatus(s.attemptError);
            int delay = reconnectDelayMs;
            if (status != 0) {
                ++s.refusals;
                if (!refusedBackoffMs.isEmpty())
                    delay = std::max(delay,
                        refusedBackoffMs.at(
                            std::min<qsizetype>(s.refusals - 1, refusedBackoffMs.size() - 1)));
                s.backoff.setRemainingTime(delay);
                if (status == 401 && !s.sessionChecked) {
                    s.sessionChecked = true;
                    checkSession();
                }
            }
            reConnect(delay);
        }
    }
}

QCoro::Task<> SocketService::send(SocketMessage message)
{
    try {
        if (message.time.isEmpty())
            message.time = MessageRecord::now();
        QCoro::Task<bool> waiting = waitUntilOpen();
        if (!co_await waiting)
            throw SocketError("WebSocket is not connected");
        auto write = std::make_shared<FrameWrite>();
        encodeAndWrite(
            std::move(message), [write](const QString &failure) { write->finish(failure); });
        FrameWritten written { write };
        co_await written;
        if (!write->error.isNull())
            throw SocketError(write->error.toStdString());
    } catch (const SocketError &) {
        throw;
    } catch (const std::exception &e) {
        throw SocketError(e.what());
    }
}

QCoro::Task<bool> SocketService::waitUntilOpen()
{
    if (isOpen())
        co_return true;
    // A socket opened for the next session is not this frame's: after a logout and another
    // sign-in, it would speak for the wrong user.
    const std::optional<QString> session = FrameContext().token;
    reConnect(0);
    for (int i = 0; i < sendWaitSteps && !isOpen(); ++i)
        co_await QCoro::sleepFor(std::chrono::milliseconds(sendWaitStepMs));
    if (session && FrameContext().token != session)
        co_return false;
    co_return isOpen();
}

bool SocketService::sendWhenOpen(QList<SocketMessage> messages)
{
    if (!isOpen())
        return false;
    const FrameContext context;
    for (SocketMessage &message : messages) {
        if (message.time.isEmpty())
            message.time = context.time;
    }
    const qsizetype count = messages.size();
    try {
        core().codec.encode(
            std::move(messages), context.token, context.lang, [](FrameCodec::Encoded encoded) {
                QString failure = std::move(encoded.error);
                // The socket may have closed while the frame was being encrypted.
                if (failure.isNull() && !SocketService::isOpen())
                    failure = QStringLiteral("WebSocket is not connected");
                if (!failure.isNull()) {
                    qWarning("[imsocket] frame not sent: %s", qPrintable(failure));
                    return;
                }
                core().ws->sendText(std::move(encoded.frame));
            });
    } catch (const std::exception &e) {
        // No key to encrypt with: none of them can be sent.
        qWarning("[imsocket] %lld frames not sent: %s", qlonglong(count), e.what());
    }
    return true;
}

bool SocketService::sendWhenOpen(SocketMessage message)
{
    if (!isOpen())
        return false;
    try {
        encodeAndWrite(std::move(message), [](const QString &failure) {
            if (!failure.isNull())
                qWarning("[imsocket] frame not sent: %s", qPrintable(failure));
        });
    } catch (const std::exception &e) {
        // No key to encrypt with: the caller goes on without this frame.
        qWarning("[imsocket] frame not sent: %s", e.what());
    }
    return true;
}

QCoro::Task<> SocketService::close(bool byUser)
{
    auto &s = core();
    if (byUser)
        s.closedByUser = true;
    s.reconnectTimer.stop();
    try {
        // An attempt under way is abandoned: its coroutine sees a newer attempt number.
        if (s.attemptPending) {
            ++s.attemptId;
            s.attemptPending = false;
            s.attemptTimer.stop();
            emit s.attemptEnded(s.attemptId);
        }
        SocketConnection *socket = s.ws;
        s.ws = nullptr;
        s.live = false;
        s.connecting = false;
        co_await closeSocket(socket);
        qCInfo(lcTrace, "==========socket关闭连接");
    } catch (const std::exception &e) {
        qWarning("[imsocket]=======关闭连接出错");
        qWarning("%s", e.what());
    }
}

void SocketService::reConnect(int delayMs)
{
    auto &s = core();
    if (s.closedByUser)
        return;
    qCInfo(lcTrace, "[imsocket]==============准备重连==================");
    setConnectionStatus(AppStatus::connecting);
    // After refusals nothing (a send, the liveness check) cuts the back-off short.
    if (s.refusals > 0)
        delayMs = std::max<qint64>(delayMs, s.backoff.remainingTime());
    s.reconnectTimer.stop();
    s.reconnectTimer.start(std::max(0, delayMs));
}

void SocketService::liveManager()
{
    auto &s = core();
    if (s.closedByUser || s.connecting)
        return;
    if ((!isOpen() || pingExpired(s.lastPing.elapsed(), pingTimeoutMs)) && !s.closedByUser) {
        reConnect(0);
        return;
    }
    const AppStatus status = appStatus();
    if (status != AppStatus::receiving && status != AppStatus::normal)
        setAppStatus(AppStatus::normal);
}

bool SocketService::isOpen()
{
    auto &s = core();
    return s.ws && s.live && s.ws->state() == QAbstractSocket::ConnectedState;
}

bool SocketService::closedByUser()
{
    return core().closedByUser;
}

void SocketService::setClosedByUser(bool value)
{
    core().closedByUser = value;
}

namespace {
struct StatusUnderStoreFailure {
    bool failing = false;
    AppStatus connection = AppStatus::connecting;
};
StatusUnderStoreFailure &statusState()
{
    static StatusUnderStoreFailure s;
    return s;
}
} // namespace

AppStatus SocketService::appStatus()
{
    const AppStatus shown = Global::appStatus().value();
    return shown == AppStatus::storeFailed ? statusState().connection : shown;
}

void SocketService::setAppStatus(AppStatus status)
{
    auto &st = statusState();
    st.connection = status;
    Global::appStatus().setIfChanged(st.failing ? AppStatus::storeFailed : status);
}

void SocketService::setStoreFailing(bool failing)
{
    auto &st = statusState();
    if (st.failing == failing)
        return;
    const AppStatus connection = appStatus();
    st.failing = failing;
    setAppStatus(connection);
}

void SocketService::setConnectionStatus(AppStatus status)
{
    if (appStatus() == AppStatus::receiving)
        return;
    setAppStatus(status);
}

void SocketService::addMessageListener(const QString &flag, Listener listener)
{
    core().events.insert(flag, std::move(listener));
}

void SocketService::removeMessageListener(const QString &flag)
{
    core().events.remove(flag);
}

bool SocketService::hasMessageListener(const QString &flag)
{
    return core().events.contains(flag);
}

void SocketService::subscribe()
{
    auto &s = core();
    if (!s.subscribeList.contains(QStringLiteral("chat")))
        s.subscribeList.append(QStringLiteral("chat"));
}

QStringList SocketService::subscribeList()
{
    return core().subscribeList;
}

QUrl SocketService::url()
{
    const QString env = qEnvironmentVariable("CORVALIN_WS_URL");
    return QUrl(env.isEmpty() ? QString::fromUtf8(BuildConfig::wsUrl) : env);
}

QNetworkRequest SocketService::handshakeRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // A null value would drop the header; an empty one still goes out.
    const auto set = [&request](const char *name, const QByteArray &value) {
        request.setRawHeader(name, value.isNull() ? QByteArray("") : value);
    };
    try {
        const QVariant token = LocalStorage::get(QStringLiteral("token"));
        set("token", token.isValid() ? token.toString().toUtf8() : QByteArray());
        const QVariantMap &info = Global::systemInfo();
        set("version", info.value(QStringLiteral("app_version")).toString().toUtf8());
        set("build", info.value(QStringLiteral("app_build")).toString().toUtf8());
        set("system", info.value(QStringLiteral("system")).toString().toUtf8());
        set("DeviceName", uriComponent(info.value(QStringLiteral("device_name")).toString()));
        set("lang", Global::getSystemLanguage().toUtf8());
    } catch (const std::exception &e) {
        // The headers set so far go out; the attempt goes on.
        qWarning("[imsocket] handshake headers incomplete: %s", e.what());
    }
    return request;
}

bool SocketService::pingExpired(qint64 elapsedMs, qint64 timeoutMs)
{
    return elapsedMs > timeoutMs;
}

QByteArray SocketService::uriComponent(const QString &text)
{
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()"));
}

int SocketService::attemptCount()
{
    return core().attempts;
}

int SocketService::connectCount()
{
    return core().connects;
}

FrameCodec &SocketService::frameCodec()
{
    return core().codec;
}

#include "socket_service.moc"
