// A started local service for one test, with the client's environment settings pointing at it.
#pragma once

#include "service/local_service.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QVariant>

// Usage:
//   LocalServiceFixture svc;                       // HTTPS + HTTP on free ports
//   QVERIFY2(svc.isStarted(), qPrintable(svc.errorString()));
//   svc->addUser("alice", "secret");                // LocalService API through ->
//   ... client code against svc.baseUrl() ...
//   svc->script("GET", "user/info", ServiceReply::notLoggedIn());
//   svc->lastRequest("login")->field("username");
// Every fixture of one test process shares one data dir, so the CA and the service key stay the
// same across fixtures (the client caches both for the life of the process).
class LocalServiceFixture {
public:
    explicit LocalServiceFixture(LocalService::Options options = {});
    ~LocalServiceFixture();
    LocalServiceFixture(const LocalServiceFixture &) = delete;
    LocalServiceFixture &operator=(const LocalServiceFixture &) = delete;

    bool isStarted() const { return m_service.isListening(); }
    QString errorString() const { return m_service.errorString(); }

    LocalService &service() { return m_service; }
    LocalService *operator->() { return &m_service; }

    // https://127.0.0.1:PORT (origin without the API prefix).
    QUrl baseUrl() const { return m_service.baseUrl(); }
    // The default TLS configuration plus the run-time CA, for requests made outside the client.
    QSslConfiguration sslConfiguration() const;

    // A call of another user's own client, beside the client under test: a multipart form of
    // `fields` with a new session of `user`; the answer's data (none when it did not come).
    QVariant callAs(qint64 user, const QByteArray &method, const QString &route,
        const QList<QPair<QString, QString>> &fields = {});

    // Signs the client of this process in as `user` without the sign-in page: a new session of
    // the service (on `deviceId`), the user's key pair and the user record stored as a sign-in
    // stores them (id, username, name, and `extraFields`). Returns the session token.
    QString signInClient(
        const ServiceUser &user, const QString &deviceId = {}, const QVariantMap &extraFields = {});

    // Users of these account names (password `password`, the name capitalised), all friends of
    // one another, in the order given.
    QList<ServiceUser *> addFriends(
        const QStringList &accounts, const QString &password = QStringLiteral("pw"));

    // The environment settings the fixture sets (and restores on destruction):
    // CORVALIN_EXTRA_CA, CORVALIN_SERVICE_PUBLIC_KEY, CORVALIN_REST_BASE_URL, CORVALIN_WS_URL.
    static QList<QByteArray> environmentNames();

    // The data dir shared by the fixtures of this process.
    static QString sharedDataDir();

private:
    LocalService m_service;
    QList<QPair<QByteArray, std::optional<QByteArray>>> m_savedEnv;
};
