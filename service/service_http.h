// The local service's view of one HTTP exchange: the request as the client sent it and the reply.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

using ServiceJson = nlohmann::ordered_json;

struct FormField {
    QString name;
    QString value;
};

struct FormFile {
    QString name; // the form field name
    QString fileName; // as the client sent it (not trusted as a path)
    QByteArray contentType;
    QByteArray data;
};

// One request as received; tests read these back from LocalService::requests().
struct ServiceRequest {
    QByteArray method; // as sent (the client sends upper case)
    QString path; // the full URL path, e.g. "/api/v1/user/login"
    QString route; // the path below /api/v1/user/, e.g. "login"; empty outside the API
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers; // in the order received
    QByteArray contentType;
    QByteArray body;
    QList<FormField> fields; // multipart text fields, in order
    QList<FormFile> files;
    bool multipart = false; // the body was a well-formed multipart/form-data

    // Case-insensitive header lookup; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QString field(const QString &name) const; // first value; empty when absent
    QStringList fieldValues(const QString &name) const;
    bool hasField(const QString &name) const;
    QStringList fieldNames() const;
    const FormFile *file(const QString &name) const;
    QString queryValue(const QString &name) const; // percent-decoded
    bool hasQuery(const QString &name) const;
    // The query value when present, else the form field (GET carries fields in the query).
    QString param(const QString &name) const;
    // The bearer token of the Authorization header; empty for none or "null".
    QString bearerToken() const;
};

// One reply; handlers and test scripts both produce these.
struct ServiceReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0; // answer after this delay (tests choose short values)
    bool drop = false; // close the connection without answering (after the delay)
    // A script's reply only: the route's own answer, made when the request comes and sent after
    // the delay (an answer that meets later changes on its way).
    bool ownAnswer = false;

    // The envelope {"status","code","message","data"}.
    static ServiceReply ok(
        const ServiceJson &data = nullptr, const QString &message = QStringLiteral("success"));
    static ServiceReply error(
        int httpStatus, const QString &message, int code = -1, const ServiceJson &data = nullptr);
    static ServiceReply json(int httpStatus, const ServiceJson &body);
    static ServiceReply raw(int httpStatus, const QByteArray &body,
        const QByteArray &contentType = "text/plain; charset=utf-8");
    static ServiceReply dropped(int delayMs = 0);
    static ServiceReply ownAnswerAfter(int delayMs);
    static ServiceReply notLoggedIn();

    ServiceReply &after(int ms)
    {
        delayMs = ms;
        return *this;
    }
};

namespace ServiceHttp {
// Parses a multipart/form-data body; false when the body does not match the boundary.
bool parseMultipart(const QByteArray &contentType, const QByteArray &body, QList<FormField> *fields,
    QList<FormFile> *files);
// The complete HTTP/1.1 response bytes for a reply; a HEAD answer carries the headers only.
QByteArray serialize(const ServiceReply &reply, bool keepAlive, bool head = false);
QByteArray reasonPhrase(int status);
} // namespace ServiceHttp
