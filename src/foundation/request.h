// The one REST client: common headers, multipart forms, response maps, failures and the 401 rule.
#pragma once

#include "foundation/request_feedback.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

#include <qcorotask.h>

class QNetworkAccessManager;
class QNetworkReply;

// A file part of a form: the file at `path`, sent under the last segment of its path.
struct FilePart {
    QString path;
    QByteArray contentType = "application/octet-stream";
};
Q_DECLARE_METATYPE(FilePart)

// Form fields and query parameters go out in the order listed, so the form is a list of pairs.
// Values: text, numbers, booleans, none (sent as ""), FilePart, lists (one field per element)
// and nested maps (QVariantMap or Form, fields named "name[key]").
using FormPair = QPair<QString, QVariant>;
using Form = QList<FormPair>;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;
using ProgressCallback = std::function<void(qint64 done, qint64 total)>;

// Per-call options of the HTTP client.
struct RequestOptions {
    QString method;
    HeaderList headers;
    // Aborts when no byte moves either way for this long; none = Request::stallTimeout.
    std::optional<std::chrono::milliseconds> receiveTimeout;
};

// Takes the caller's options (or new ones), sets the method and lays the caller's headers over
// the computed ones (a caller's header wins, matched without regard to case).
RequestOptions mergeRequestOptions(
    const QString &method, const HeaderList &headers, const std::optional<RequestOptions> &options);

// What a call yields: the envelope as a string-keyed map, with the HTTP status beside it
// (a 401 comes back as a map, not as an error, so callers must look at it).
struct ResponseMap {
    QVariantMap map;
    int httpStatus = 0;
    // The body as it came, for the readers that need its key order (OrderedJson).
    QByteArray body;

    QVariant value(const QString &key) const { return map.value(key); }
    bool contains(const QString &key) const { return map.contains(key); }
    QVariant data() const { return map.value(QStringLiteral("data")); }
    bool isUnauthorized() const { return httpStatus == 401; }
    bool isSuccess() const { return httpStatus >= 200 && httpStatus < 300; }
};

// The error value of a failed call: a map with the single key "message", the text that was
// (or would have been) shown to the user.
class RequestError : public std::exception {
public:
    explicit RequestError(QString message);
    QString message() const { return m_message; }
    QVariantMap value() const { return { { QStringLiteral("message"), m_message } }; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// A failure of the HTTP client itself, raised unchanged by downloads.
class HttpClientError : public std::exception {
public:
    HttpClientError(int networkError, int httpStatus, QString errorText);
    int networkError() const { return m_networkError; }
    int httpStatus() const { return m_httpStatus; }
    QString errorText() const { return m_errorText; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    int m_networkError;
    int m_httpStatus;
    QString m_errorText;
    QByteArray m_what;
};

// The status and headers of a finished download.
struct HttpResponse {
    int status = 0;
    HeaderList headers;
};

// Lets a caller abort a running request; the request then fails as a network failure does.
class RequestCancel : public QObject {
    Q_OBJECT
public:
    void cancel();
    // The user asked for it: the failure shows no toast.
    void cancelQuietly();
    bool isCancelled() const { return m_cancelled; }
    bool isQuiet() const { return m_quiet; }
signals:
    void cancelled();

private:
    bool m_cancelled = false;
    bool m_quiet = false;
};

// Everything Request::request takes besides url and method.
struct RequestArgs {
    Form data;
    Form params;
    std::optional<RequestOptions> options;
    bool ignoreNotLogin = false;
    bool showErrorMessage = true;
    ProgressCallback onSendProgress;
    ProgressCallback onReceiveProgress;
    QPointer<RequestCancel> cancel;
};

class Request {
public:
    // A request fails as a network failure does when it cannot connect within connectTimeout,
    // or when, connected, no byte moves either way for stallTimeout (a call's receiveTimeout
    // takes its place). Total time never counts: an upload or download that keeps moving runs
    // as long as it needs. Tests shorten both.
    static inline std::chrono::milliseconds connectTimeout { std::chrono::seconds(15) };
    static inline std::chrono::milliseconds stallTimeout { std::chrono::seconds(30) };

    static QCoro::Task<ResponseMap> request(QString url, QString method, RequestArgs args = {});
    static QCoro::Task<ResponseMap> get(QString url, Form params = {},
        std::optional<RequestOptions> options = {}, bool ignoreNotLogin = false,
        bool showErrorMessage = true);
    static QCoro::Task<ResponseMap> post(QString url, Form data, bool ignoreNotLogin = false,
        bool showErrorMessage = true, ProgressCallback onSendProgress = {});
    // Never silent; the 401 rule is always on.
    static QCoro::Task<ResponseMap> put(QString url, Form params = {});
    // DELETE; the 401 rule is always on.
    static QCoro::Task<ResponseMap> del(
        QString url, Form params = {}, bool showErrorMessage = true);
    // POST of `fields` plus the file under the field named by the "name" entry ("file" when
    // absent).
    static QCoro::Task<ResponseMap> upload(
        QString url, QString filePath, ProgressCallback onSendProgress = {}, Form fields = {});
    // Plain GET of the URL into `savePath`: no common headers, no toast, no 401 rule; a failure
    // deletes the partial file and is raised unchanged.
    static QCoro::Task<HttpResponse> download(
        QString url, QString savePath, ProgressCallback onReceiveProgress = {});
    static bool isDownloading(const QString &url);

    // The common headers, in their order; updates lastAuthorization.
    static HeaderList _getHeaders();
    // The response map of a decoded body.
    static QVariantMap _responseMap(const QVariant &body);
    // The form encoding of one value under a name, appended to `out` as (name, text-or-FilePart).
    static void encodeFormValue(const QString &name, const QVariant &value, Form &out);
    // A full URL as it stands; a path is resolved under the base URL and "/api/v1/user/".
    static QUrl resolveUrl(const QString &url);
    // One path segment, percent-encoded so that an id cannot reach another path.
    static QString pathSegment(const QString &id);

    static std::optional<QString> lastAuthorization();
    static std::optional<QString> handledAuthorization();
    // The session of the stored token is ending: a 401 to any request it sent ends nothing more.
    static void sessionEnding();
    // The ending did not happen (a sign-out the service did not take): 401s count again.
    static void sessionContinues();

    static RequestHooks &hooks();

    // The REST base URL (an origin): the one set here, else env CORVALIN_REST_BASE_URL (a test and
    // development setting), else the build setting.
    static QUrl baseUrl();
    static void setBaseUrl(const std::optional<QUrl> &url);
    // The process-wide HTTP client, made through MyHttpOverrides at first use.
    static QNetworkAccessManager *httpClient();
    // Tests hand in their own client (not owned); nullptr goes back to the real one.
    static void setHttpClient(QNetworkAccessManager *client);
    // Resets the static state between tests.
    static void resetForTest();
};
