// An in-memory HTTP client for REST tests: records what was sent, answers what the test scripted.
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QUrl>

namespace FakeNet {

// One part of a multipart/form-data body.
struct Part {
    QString name;
    QString fileName; // empty for plain fields
    bool isFile = false;
    QByteArray contentType;
    QByteArray body;
};

// Splits a multipart/form-data body by the boundary of its Content-Type.
QList<Part> parseMultipart(const QByteArray &contentType, const QByteArray &body);

struct SentRequest {
    QByteArray verb;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> rawHeaders; // in the order set on the request
    QByteArray contentType;
    QByteArray body;
    QList<Part> parts() const { return parseMultipart(contentType, body); }
    QByteArray header(const QByteArray &name) const;
};

struct Reply {
    int status = 200; // 0 = no answer (connection refused)
    QByteArray contentType = "application/json";
    QByteArray body = R"({"status":"success","code":200,"data":null})";
    QList<QPair<QByteArray, QByteArray>> headers;
    bool hold = false; // stays open until released by the test
};

class Manager : public QNetworkAccessManager {
    Q_OBJECT
public:
    using QNetworkAccessManager::QNetworkAccessManager;

    // Answers are taken in order; when none is queued, the default reply answers.
    void enqueue(const Reply &r) { m_queue.enqueue(r); }
    Reply defaultReply;
    QList<SentRequest> sent;
    // Finishes every held reply.
    void releaseHeld();
    int heldCount() const;

protected:
    QNetworkReply *createRequest(
        Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    QQueue<Reply> m_queue;
    QList<QPointer<QNetworkReply>> m_held;
};

} // namespace FakeNet

Q_DECLARE_METATYPE(FakeNet::Reply)
