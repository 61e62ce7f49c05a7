/*
 * Runs a local HTTPS service, with optional plain HTTP and a WebSocket endpoint beside it, and
 * answers requests from an in-memory store. start() prepares keys and certificates, opens the
 * listeners and writes the ready file last; stop() undoes the listening but keeps users, scripts
 * and recorded requests. Each HTTP request goes through handle(), which parses and records it,
 * then dispatch(), which looks for a scripted reply, then answer(), which serves a page or file or
 * calls the routed handler. send() writes the result, at once or after a delay. Handlers share the
 * store and the service through the ServiceContext that answer() builds.
 */
#include "service/local_service.h"

#include "service/api/service_api.h"
#include "service/service_crypto.h"
#include "service/socket_server.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <exception>

// Hands every parsed request to the service, which writes its own response bytes: that is what
// lets a script delay an answer, send a malformed one or drop the connection.
class ServiceHttpServer : public QAbstractHttpServer {
public:
    explicit ServiceHttpServer(LocalService *service)
        : m_service(service)
    {
    }

protected:
    // Returning true claims the request even when the answer is still to come from a timer, so Qt
    // sends no response of its own.
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        m_service->handle(request, socket);
        return true;
    }
    // Empty because handleRequest() accepts every request; it is overridden only since the base
    // class demands it.
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override { }

private:
    // Not owned: the service owns this server through m_server and so outlives it.
    LocalService *m_service;
};

namespace {

// The upper-case names are what routes and scripts are compared with; a method outside the list
// becomes "UNKNOWN".
const char *methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

// A file that cannot be opened and an empty one both give an empty array, and prepareMaterial()
// treats either as material to be made anew.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data, bool secret)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Permissions are narrowed after the file exists but before a key byte is written, so the
    // contents do not pass through a file that others may read.
    if (secret)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return f.write(data) == data.size();
}

} // namespace

LocalService::LocalService(QObject *parent)
    : QObject(parent)
    , m_socket(std::make_unique<ServiceSocketServer>(*this))
{
    // Done once here and not in start(), so stopping and starting again does not register the
    // routes twice.
    registerRoutes();
}

LocalService::~LocalService()
{
    stop();
    // Destroyed here in the body, while the store and the other members it can reach through its
    // reference to the service still exist.
    m_socket.reset();
}

void LocalService::registerRoutes()
{
    ServiceApi::registerIndex(m_router);
    ServiceApi::registerUser(m_router);
    ServiceApi::registerFriend(m_router);
    ServiceApi::registerChat(m_router);
    ServiceApi::registerGroup(m_router);
    ServiceApi::registerMoment(m_router);
    ServiceApi::registerCover(m_router);
    ServiceApi::registerDevice(m_router);
    ServiceApi::registerNotify(m_router);
    ServiceApi::registerMe(m_router);
    ServiceApi::registerAccount(m_router);
    ServiceApi::registerWeb(m_router);
}

QString LocalService::caPemPath() const
{
    return m_dataDir + QStringLiteral("/ca.pem");
}

QString LocalService::servicePublicKeyPath() const
{
    return m_dataDir + QStringLiteral("/service_public.pem");
}

QString LocalService::readyPath() const
{
    return m_dataDir + QStringLiteral("/ready");
}

// Parses the PEM on each call, so it follows m_caPem as prepareMaterial() changes it; text that
// does not parse gives a null certificate.
QSslCertificate LocalService::caCertificate() const
{
    return QSslCertificate(m_caPem, QSsl::Pem);
}

bool LocalService::prepareMaterial()
{
    const QString dir = m_dataDir + QLatin1Char('/');
    // TLS: reuse what an earlier run wrote while it still parses and is valid.
    m_caPem = readFile(dir + QStringLiteral("ca.pem"));
    m_serverCertPem = readFile(dir + QStringLiteral("server.pem"));
    m_serverKeyPem = readFile(dir + QStringLiteral("server_key.pem"));
    const QSslCertificate leaf(m_serverCertPem, QSsl::Pem);
    // All parts must be usable: both certificates parse, the key parses as an EC key, and the
    // server certificate has more than a day left. One that expires in 20 hours is replaced now,
    // so that it does not run out during the session.
    const bool tlsUsable = !caCertificate().isNull() && !leaf.isNull()
        && leaf.expiryDate() > QDateTime::currentDateTimeUtc().addDays(1)
        && !QSslKey(m_serverKeyPem, QSsl::Ec).isNull();
    if (!tlsUsable) {
        // The CA and the server certificate are replaced as a set, because the server certificate
        // has to chain to the CA that clients load. Clients holding the earlier ca.pem must read
        // it again.
        const ServiceCrypto::TlsMaterial tls = ServiceCrypto::generateTls();
        m_caPem = tls.caCertPem;
        m_serverCertPem = tls.serverCertPem;
        m_serverKeyPem = tls.serverKeyPem;
        // The CA key is written to disk but not kept in a member; the private keys get owner-only
        // permissions, the certificates do not.
        if (!writeFile(dir + QStringLiteral("ca_key.pem"), tls.caKeyPem, true)
            || !writeFile(dir + QStringLiteral("server_key.pem"), m_serverKeyPem, true)
            || !writeFile(dir + QStringLiteral("server.pem"), m_serverCertPem, false)
            || !writeFile(dir + QStringLiteral("ca.pem"), m_caPem, false)) {
            m_error = QStringLiteral("cannot write the TLS files into ") + m_dataDir;
            return false;
        }
    }
    // The service key pair that login passwords are encrypted with.
    m_servicePrivatePem = readFile(dir + QStringLiteral("service_private.pem"));
    // The public key is derived from the private one and not read from its own file, so the pair
    // cannot disagree. An empty result means there is no usable private key, and a new pair is
    // made.
    m_servicePublicPem = ServiceCrypto::publicFromPrivate(m_servicePrivatePem);
    if (m_servicePublicPem.isEmpty()) {
        const ServiceCrypto::KeyPair pair = ServiceCrypto::generateRsa(2048);
        m_servicePrivatePem = pair.privatePem;
        m_servicePublicPem = pair.publicPem;
        if (!writeFile(dir + QStringLiteral("service_private.pem"), m_servicePrivatePem, true)) {
            m_error = QStringLiteral("cannot write the service key into ") + m_dataDir;
            return false;
        }
    }
    // Writes the public file only when it is missing or differs, which also repairs one that was
    // changed by hand.
    if (readFile(servicePublicKeyPath()) != m_servicePublicPem
        && !writeFile(servicePublicKeyPath(), m_servicePublicPem, false)) {
        m_error = QStringLiteral("cannot write the service public key into ") + m_dataDir;
        return false;
    }
    return true;
}

bool LocalService::start(const Options &options)
{
    // Makes a second start() a restart: the old listeners close before their ports are asked for
    // again.
    stop();
    m_options = options;
    m_error.clear();
    m_store.rsaBits = options.rsaBits;
    m_dataDir = options.dataDir;
    if (m_dataDir.isEmpty()) {
        // Held in a member because QTemporaryDir deletes its folder when destroyed; the keys and
        // the ready file must last as long as the service uses them.
        m_tempDir = std::make_unique<QTemporaryDir>();
        if (!m_tempDir->isValid()) {
            m_error = QStringLiteral("cannot create a temporary data dir");
            return false;
        }
        m_dataDir = m_tempDir->path();
    }
    m_dataDir = QDir(m_dataDir).absolutePath();
    if (!QDir().mkpath(m_dataDir)) {
        m_error = QStringLiteral("cannot create the data dir ") + m_dataDir;
        return false;
    }
    // Removes a ready file left by a run that ended without stop(), so that a waiting process does
    // not pick up old addresses.
    QFile::remove(readyPath());
    // Exceptions thrown while the keys are made end up in m_error, so the caller sees the same
    // false as for other failures.
    try {
        if (!prepareMaterial())
            return false;
    } catch (const std::exception &e) {
        m_error = QString::fromUtf8(e.what());
        return false;
    }

    m_server = std::make_unique<ServiceHttpServer>(this);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The server's own certificate has to come first in the chain, followed by its issuer.
    tls.setLocalCertificateChain({ QSslCertificate(m_serverCertPem, QSsl::Pem), caCertificate() });
    tls.setPrivateKey(QSslKey(m_serverKeyPem, QSsl::Ec));
    // Applies to the client's side only: no client certificate is asked for. Clients still check
    // the server against the CA.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Parented to m_server, so the m_server.reset() calls below also close and delete this
    // listener.
    auto *https = new QSslServer(m_server.get());
    https->setSslConfiguration(tls);
    if (!https->listen(options.address, options.httpsPort)) {
        m_error = QStringLiteral("HTTPS listen failed: ") + https->errorString();
        m_server.reset();
        return false;
    }
    // Read back from the listener because a requested port of 0 lets the system choose one;
    // baseUrl() needs the real number.
    m_httpsPort = https->serverPort();
    m_server->bind(https);
    // The WebSocket endpoint shares the TLS settings but listens on a port of its own.
    if (!m_socket->listen(options.address, options.socketPort, tls)) {
        m_error = m_socket->errorString();
        m_server.reset();
        return false;
    }
    if (options.http) {
        auto *http = new QTcpServer(m_server.get());
        if (!http->listen(options.address, options.httpPort)) {
            m_error = QStringLiteral("HTTP listen failed: ") + http->errorString();
            m_server.reset();
            return false;
        }
        m_httpPort = http->serverPort();
        m_server->bind(http);
    }
    // Comes after the listeners are open, so baseUrl(), httpBaseUrl() and wsUrl() already give
    // their real ports to whatever the demo data builds.
    if (options.demo)
        ServiceApi::loadDemo(*this);

    // One URL a line: HTTPS, then HTTP if it is on, then WebSocket. A reader can tell by the
    // count: two lines mean that plain HTTP is off.
    QByteArray ready = baseUrl().toString().toUtf8() + '\n';
    if (options.http)
        ready += httpBaseUrl().toString().toUtf8() + '\n';
    ready += wsUrl().toString().toUtf8() + '\n';
    // Written last, since its presence tells others that the ports are open.
    if (!writeFile(readyPath(), ready, false)) {
        m_error = QStringLiteral("cannot write the ready file");
        m_server.reset();
        return false;
    }
    return true;
}

void LocalService::stop()
{
    if (m_socket)
        m_socket->close();
    // Without a server there is nothing more to undo, so the calls from start() and the destructor
    // are harmless on a service that is not running.
    if (!m_server)
        return;
    m_server.reset();
    QFile::remove(readyPath());
    m_httpsPort = 0;
    m_httpPort = 0;
}

bool LocalService::isListening() const
{
    // The failing paths of start() leave this pointer null, so it is also false after a failed
    // start.
    return m_server != nullptr;
}

QUrl LocalService::wsUrl() const
{
    QUrl u;
    u.setScheme(QStringLiteral("wss"));
    u.setHost(m_options.address.toString());
    u.setPort(m_socket->port());
    u.setPath(QStringLiteral("/service"));
    return u;
}

QUrl LocalService::baseUrl() const
{
    QUrl u;
    u.setScheme(QStringLiteral("https"));
    u.setHost(m_options.address.toString());
    u.setPort(m_httpsPort);
    return u;
}

QUrl LocalService::httpBaseUrl() const
{
    QUrl u;
    u.setScheme(QStringLiteral("http"));
    u.setHost(m_options.address.toString());
    u.setPort(m_httpPort);
    return u;
}

QUrl LocalService::apiUrl(const QString &route, bool https) const
{
    QUrl u = https ? baseUrl() : httpBaseUrl();
    // The route becomes part of the path only: a "?" in it would be percent-encoded, so a query
    // has to be set on the returned URL.
    u.setPath(QLatin1String(apiPrefix) + route);
    return u;
}

QString LocalService::encryptForService(const QString &plain) const
{
    const auto c = ServiceCrypto::rsaEncrypt(m_servicePublicPem, plain.toUtf8());
    // A failed encryption gives an empty string, whereas decryptWithServiceKey() returns nullopt,
    // so that an empty plain text stays distinct from a failure.
    return c ? QString::fromLatin1(*c) : QString();
}

std::optional<QString> LocalService::decryptWithServiceKey(const QString &base64) const
{
    const auto p = ServiceCrypto::rsaDecrypt(m_servicePrivatePem, base64.toLatin1());
    if (!p)
        return std::nullopt;
    return QString::fromUtf8(*p);
}

ServiceUser &LocalService::addUser(
    const QString &username, const QString &password, const QString &name)
{
    ServiceUser u;
    u.username = username;
    u.password = password;
    u.name = name;
    return m_store.addUser(std::move(u));
}

ServiceUser &LocalService::addUser(ServiceUser user)
{
    return m_store.addUser(std::move(user));
}

// Sets a reply to use instead of the routed handler. An empty method matches any method and the
// route "*" any route. A positive `times` is used up, 0 adds nothing, and a negative one lasts
// until clearScripts().
void LocalService::script(
    const QByteArray &method, const QString &route, const ServiceReply &reply, int times)
{
    if (times == 0)
        return;
    // Prepended because dispatch() takes the first match, so the newest script wins and an older
    // one shows again once it is used up.
    m_scripts.prepend({ method.toUpper(), route, reply, times, {} });
}

void LocalService::scriptWhen(const QByteArray &method, const QString &route,
    std::function<bool(const ServiceRequest &)> when, const ServiceReply &reply, int times)
{
    if (times == 0)
        return;
    m_scripts.prepend({ method.toUpper(), route, reply, times, std::move(when) });
}

void LocalService::clearScripts()
{
    m_scripts.clear();
}

QList<ServiceRequest> LocalService::requestsTo(const QString &route) const
{
    QList<ServiceRequest> out;
    for (const auto &r : m_requests) {
        if (r.route == route || r.path == route)
            out << r;
    }
    return out;
}

std::optional<ServiceRequest> LocalService::lastRequest(const QString &route) const
{
    // Searches from the newest request backwards; an empty route matches any request, so it gives
    // the very last one.
    for (auto it = m_requests.crbegin(); it != m_requests.crend(); ++it) {
        if (route.isEmpty() || it->route == route || it->path == route)
            return *it;
    }
    return std::nullopt;
}

void LocalService::handle(const QHttpServerRequest &request, QTcpSocket *socket)
{
    ServiceRequest r;
    r.method = methodName(request.method());
    r.path = request.url().path(QUrl::FullyEncoded);
    const QString prefix = QLatin1String(apiPrefix);
    // Left empty for paths outside the API prefix, which is how dispatch() and answer() tell pages
    // and files from API calls.
    if (r.path.startsWith(prefix))
        r.route = r.path.mid(prefix.size());
    r.query = QUrlQuery(request.url());
    r.headers = request.headers();
    r.body = request.body();
    r.contentType = r.header("Content-Type");
    // The lower-cased copy serves only this test; the parser gets the header as sent, because the
    // multipart boundary is case-sensitive.
    if (r.contentType.trimmed().toLower().startsWith("multipart/form-data"))
        r.multipart = ServiceHttp::parseMultipart(r.contentType, r.body, &r.fields, &r.files);

    // Recorded before the answer is worked out, so dropped and failing requests are listed too. A
    // directly connected slot can still add a script that applies to this same request.
    m_requests.append(r);
    emit requestReceived(m_requests.constLast());

    // The handler runs now even if the reply is delayed: changes to the store are made at once and
    // only the sending waits.
    const ServiceReply reply = dispatch(r);
    if (m_options.verbose) {
        qInfo("[service] %s %s -> %s", r.method.constData(), qPrintable(r.path),
            reply.drop ? "dropped" : QByteArray::number(reply.status).constData());
    }
    // Without a Connection header the connection stays open, as is the default in HTTP/1.1.
    const bool keepAlive = r.header("Connection").compare("close", Qt::CaseInsensitive) != 0;
    const bool head = r.method == "HEAD";
    if (reply.delayMs <= 0) {
        send(socket, reply, keepAlive, head);
        return;
    }
    // The timer is tied to this object, so it does not fire after the service is gone, and the
    // QPointer turns null if the socket is deleted during the wait. The reply is captured by value
    // because the local one is gone by then.
    QTimer::singleShot(
        reply.delayMs, this, [this, s = QPointer<QTcpSocket>(socket), reply, keepAlive, head] {
            if (s)
                send(s, reply, keepAlive, head);
        });
}

void LocalService::send(QTcpSocket *socket, const ServiceReply &reply, bool keepAlive, bool head)
{
    if (reply.drop) {
        // Closes at once without writing a byte, so the client gets a broken connection and not an
        // HTTP error.
        socket->abort();
        return;
    }
    socket->write(ServiceHttp::serialize(reply, keepAlive, head));
    // Lets the bytes already written go out before closing, unlike abort().
    if (!keepAlive)
        socket->disconnectFromHost();
}

ServiceReply LocalService::dispatch(const ServiceRequest &request)
{
    // Scripts name an API call by its route without the prefix, but a page or file by its full
    // path.
    const QString key = request.route.isEmpty() ? request.path : request.route;
    for (qsizetype i = 0; i < m_scripts.size(); ++i) {
        Script &s = m_scripts[i];
        // The predicate is checked last, so it runs only for requests whose method and route
        // already match.
        if ((!s.method.isEmpty() && s.method != request.method.toUpper())
            || (s.route != key && s.route != QLatin1String("*")) || (s.when && !s.when(request)))
            continue;
        // Copied first, because removeAt() below leaves `s` dangling.
        const ServiceReply reply = s.reply;
        // With times 2 the first match leaves 1 and the second reaches 0 and removes the script; a
        // negative count is not touched.
        if (s.times > 0 && --s.times == 0)
            m_scripts.removeAt(i);
        if (!reply.ownAnswer)
            return reply;
        // The script supplies only the delay here; status and body come from the real handler.
        ServiceReply own = answer(request);
        own.delayMs = reply.delayMs;
        return own;
    }
    return answer(request);
}

ServiceReply LocalService::answer(const ServiceRequest &request)
{
    // Files and pages are served without looking at a token; a method that does not fit, such as
    // POST to "/web/titled", ends in the 404 below.
    if (request.route.isEmpty()) {
        if (request.path.startsWith(QLatin1String("/files/"))
            && (request.method == "GET" || request.method == "HEAD"))
            return ServiceApi::serveFile(m_store, request.path);
        if (request.path.startsWith(QLatin1String("/web/")) && request.method == "GET")
            return ServiceApi::serveWebPage(*this, request.path);
        if ((request.path == QLatin1String("/license.html")
                || request.path == QLatin1String("/privacy.html"))
            && request.method == "GET")
            return ServiceApi::serveLegalPage(request.path);
        return ServiceReply::error(404, QStringLiteral("Not found"));
    }
    const ServiceRouter::Match match = m_router.find(request.method, request.route);
    if (!match.handler) {
        // Separates a known route called with the wrong method (405) from an unknown one (404).
        return match.methodMismatch ? ServiceReply::error(405, QStringLiteral("Method not allowed"))
                                    : ServiceReply::error(404, QStringLiteral("Not found"));
    }
    // The user stays null unless the route has User access, so handlers of other routes must not
    // dereference ctx.user.
    ServiceContext ctx { request, *this, m_store, nullptr, request.bearerToken(), match.args };
    if (match.access == ServiceRouter::Access::User) {
        ctx.user = m_store.userForToken(ctx.token);
        if (!ctx.user)
            return ServiceReply::notLoggedIn();
        // Each request with a valid login moves the session's last-used time forward, before the
        // handler runs and whether or not it succeeds.
        if (ServiceSession *session = m_store.session(ctx.token)) {
            session->lastTime
                = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
    }
    // Keeps a handler's exception out of Qt's event loop: the client gets a plain 500 and the
    // details go only to the log. Changes made before the throw are not rolled back.
    try {
        return (*match.handler)(ctx);
    } catch (const std::exception &e) {
        qWarning("[service] %s %s failed: %s", request.method.constData(), qPrintable(request.path),
            e.what());
        return ServiceReply::error(500, QStringLiteral("Server error"));
    }
}
