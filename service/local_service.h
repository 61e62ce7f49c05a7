// The local service: the REST API on loopback over HTTPS (run-time CA) and HTTP, with a
// scripting seam for tests (override an answer, read back what the client sent).
#pragma once

#include "service/service_http.h"
#include "service/service_router.h"
#include "service/service_store.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QHttpServerRequest;
class QTcpSocket;
class QTemporaryDir;
class ServiceHttpServer;
class ServiceSocketServer;

class LocalService : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString dataDir; // empty: a temporary directory removed with the service
        quint16 httpsPort = 0; // 0: a free port
        bool http = true; // also serve plain HTTP
        quint16 httpPort = 0; // 0: a free port
        quint16 socketPort = 0; // the IM WebSocket (wss, /service); 0: a free port
        QHostAddress address = QHostAddress::LocalHost;
        bool demo = false; // load the demo users
        bool verbose = false; // one console line per request (method, path, status)
        int rsaBits = 2048; // size of the users' key pairs
    };

    static constexpr const char *apiPrefix = "/api/v1/user/";

    explicit LocalService(QObject *parent = nullptr);
    ~LocalService() override;

    bool start(const Options &options);
    bool start() { return start(Options {}); }
    void stop();
    bool isListening() const;
    QString errorString() const { return m_error; }

    // Origins without the API prefix, e.g. https://127.0.0.1:PORT.
    QUrl baseUrl() const;
    QUrl httpBaseUrl() const;
    // The full URL of a route below the API prefix.
    QUrl apiUrl(const QString &route, bool https = true) const;
    quint16 port() const { return m_httpsPort; }
    quint16 httpPort() const { return m_httpPort; }
    // wss://127.0.0.1:PORT/service
    QUrl wsUrl() const;
    // The IM WebSocket, with its scripting for tests.
    ServiceSocketServer &socket() { return *m_socket; }

    // Files in the data dir: the CA the client must trust and the service's public key.
    QString dataDir() const { return m_dataDir; }
    QString caPemPath() const;
    QString servicePublicKeyPath() const;
    QString readyPath() const;
    QByteArray caPem() const { return m_caPem; }
    QSslCertificate caCertificate() const;
    QByteArray servicePublicKeyPem() const { return m_servicePublicPem; }

    // Field encryption with the service key pair, as the client encodes sensitive fields.
    QString encryptForService(const QString &plain) const;
    std::optional<QString> decryptWithServiceKey(const QString &base64) const;

    ServiceStore &store() { return m_store; }
    ServiceRouter &router() { return m_router; }
    ServiceUser &addUser(
        const QString &username, const QString &password, const QString &name = {});
    ServiceUser &addUser(ServiceUser user);

    // Answers `route` (below the API prefix, or a full path outside it; "*" for every route)
    // with `reply` instead of its handler, for `times` requests (-1: until cleared).
    // An empty method matches every method. The latest script wins.
    void script(
        const QByteArray &method, const QString &route, const ServiceReply &reply, int times = -1);
    // The same, for the requests of that route that `when` accepts (a search for one keyword).
    void scriptWhen(const QByteArray &method, const QString &route,
        std::function<bool(const ServiceRequest &)> when, const ServiceReply &reply,
        int times = -1);
    void clearScripts();

    // Every request received, in order (also those answered by a script or with 401/404).
    const QList<ServiceRequest> &requests() const { return m_requests; }
    QList<ServiceRequest> requestsTo(const QString &route) const;
    std::optional<ServiceRequest> lastRequest(const QString &route = {}) const;
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(const ServiceRequest &request);

private:
    friend class ServiceHttpServer;
    void handle(const QHttpServerRequest &request, QTcpSocket *socket);
    ServiceReply dispatch(const ServiceRequest &request);
    // The route's own answer, scripts aside.
    ServiceReply answer(const ServiceRequest &request);
    void send(QTcpSocket *socket, const ServiceReply &reply, bool keepAlive, bool head);
    bool prepareMaterial();
    void registerRoutes();

    struct Script {
        QByteArray method;
        QString route;
        ServiceReply reply;
        int times;
        std::function<bool(const ServiceRequest &)> when;
    };

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    std::unique_ptr<ServiceHttpServer> m_server;
    std::unique_ptr<ServiceSocketServer> m_socket;
    QString m_dataDir;
    QString m_error;
    quint16 m_httpsPort = 0;
    quint16 m_httpPort = 0;
    QByteArray m_caPem;
    QByteArray m_serverCertPem;
    QByteArray m_serverKeyPem;
    QByteArray m_servicePublicPem;
    QByteArray m_servicePrivatePem;
    ServiceStore m_store;
    ServiceRouter m_router;
    QList<Script> m_scripts;
    QList<ServiceRequest> m_requests;
};
