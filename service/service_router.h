// The endpoint table of the local service: one small handler per method and route.
#pragma once

#include "service/service_http.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class LocalService;
class ServiceStore;
struct ServiceUser;

// What a handler sees: the request, the store, the signed-in user (for routes that need one)
// and the values of the route's {name} segments, percent-decoded.
struct ServiceContext {
    const ServiceRequest &request;
    LocalService &service;
    ServiceStore &store;
    ServiceUser *user = nullptr;
    QString token;
    QHash<QString, QString> args;

    QString arg(const QString &name) const { return args.value(name); }
};

using ServiceHandler = std::function<ServiceReply(ServiceContext &)>;

class ServiceRouter {
public:
    enum class Access {
        Public, // no session needed
        User, // a valid bearer token, else 401
    };

    // pattern: the route below /api/v1/user/, "{name}" standing for one path segment.
    void add(
        const QByteArray &method, const QString &pattern, Access access, ServiceHandler handler);

    struct Match {
        const ServiceHandler *handler = nullptr;
        Access access = Access::Public;
        QHash<QString, QString> args;
        bool methodMismatch = false; // the route exists for another method
    };
    // route: as it came on the wire (percent-encoded).
    Match find(const QByteArray &method, const QString &route) const;

private:
    struct Route {
        QByteArray method;
        QStringList segments;
        Access access;
        ServiceHandler handler;
    };
    std::vector<Route> m_routes;
};
