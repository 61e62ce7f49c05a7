/*
 * Sends the client's HTTP calls and turns their answers into maps, dialogs, toasts or exceptions.
 * The verb helpers fill a RequestArgs and hand it to request(), which merges headers, resolves the
 * URL, sends a multipart body and waits under a watchdog. A 2xx or 401 answer is returned, and
 * everything else ends in a RequestError. The static State remembers which Authorization was last
 * sent and which one has already been dealt with, so a burst of 401s ends a session once.
 * download() goes its own way: it streams to a file and raises HttpClientError. State has no lock,
 * so use it from the network manager's thread.
 */
#include "foundation/request.h"

#include "foundation/console.h"

#include "build_config.h"
#include "foundation/api_value_parse.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "foundation/my_http_overrides.h"
#include "foundation/request_feedback.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTimer>
#include <memory>
#include <stdexcept>

#include <QCoro/QCoroNetworkReply>

namespace {

const QString kNetworkAnomaly = QStringLiteral("Network anomaly");
const QString kApiPrefix = QStringLiteral("/api/v1/user/");

struct State {
    // The header value _getHeaders built last; a change of value starts a new session as far as
    // 401s are concerned.
    std::optional<QString> lastAuthorization;
    // The value whose session is ending or has ended; a 401 to a request that carried it does not
    // end the session again.
    std::optional<QString> handledAuthorization;
    // Concurrent downloads per URL: two downloads of one URL keep it "downloading" until both end.
    QHash<QString, int> downloads;
    std::optional<QUrl> baseUrl;
    QNetworkAccessManager *client = nullptr;
    // Guarded, so a test client that has been destroyed reads as null and httpClient() goes back
    // to the real one.
    QPointer<QNetworkAccessManager> testClient;
};

State &state()
{
    static State s;
    return s;
}

// The coroutine may resume from inside the reply's finished signal, where deleting the reply
// directly would destroy the object still emitting.
struct DeleteLater {
    void operator()(QObject *o) const { o->deleteLater(); }
};

bool isFile(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<FilePart>();
}
bool isForm(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<Form>();
}

bool isList(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::QVariantList || id == QMetaType::QStringList;
}

// A Form counts as a map here but does not convert with toMap(), so code that reads the entries
// must test isForm first.
bool isMap(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::QVariantMap || id == QMetaType::QVariantHash || isForm(v);
}

// Null and invalid values become the empty text, so their field is still sent, with an empty
// value.
QString scalarText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return v.toString();
}

QByteArray headerValue(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

// A quoted-string parameter of Content-Disposition.
QByteArray quoted(const QString &s)
{
    QByteArray b = s.toUtf8();
    b.replace('\\', "\\\\").replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + b + '"';
}

// Builds the body in two passes: encodeFormValue flattens nested values into plain fields, then
// each field becomes one part. The caller owns the result and must keep it alive until the reply
// has finished.
QHttpMultiPart *buildMultipart(const Form &data)
{
    Form fields;
    for (const auto &[name, value] : data)
        Request::encodeFormValue(name, value, fields);

    auto multi = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : fields) {
        QHttpPart part;
        if (isFile(value)) {
            const FilePart f = value.value<FilePart>();
            // Owned by the multipart, which reads it while sending. If the open fails, the
            // unique_ptr frees the parts built so far, and the caller gets a plain
            // std::runtime_error, not a RequestError.
            auto *file = new QFile(f.path, multi.get());
            if (!file->open(QIODevice::ReadOnly))
                throw std::runtime_error("[request] cannot read the file to upload");
            part.setRawHeader("Content-Disposition",
                "form-data; name=" + quoted(name)
                    + "; filename=" + quoted(QFileInfo(f.path).fileName()));
            part.setRawHeader("Content-Type", f.contentType);
            part.setRawHeader("Content-Length", QByteArray::number(file->size()));
            part.setBodyDevice(file);
        } else {
            part.setRawHeader("Content-Disposition", "form-data; name=" + quoted(name));
            part.setBody(value.toString().toUtf8());
        }
        multi->append(part);
    }
    return multi.release();
}

// Appends the flattened params to a query that is already encoded: "a=1" with b = "x y" gives
// "a=1&b=x%20y". Escaping names and values keeps a "&", "=" or "+" inside them from being read as
// syntax. Files have no place in a query and are left out.
QString encodeQuery(const QString &existing, const Form &params)
{
    Form flat;
    for (const auto &[name, value] : params)
        Request::encodeFormValue(name, value, flat);
    QStringList parts;
    if (!existing.isEmpty())
        parts << existing;
    for (const auto &[name, value] : flat) {
        if (isFile(value))
            continue;
        parts << QString::fromLatin1(
            QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value.toString()));
    }
    return parts.join(QLatin1Char('&'));
}

// Parses any JSON text, scalars included; nullopt when it is not JSON.
std::optional<QVariant> parseJson(const QByteArray &bytes)
{
    QJsonParseError err;
    // QJsonDocument takes only an array or object at the top level, so the text is wrapped in one:
    // 5 is parsed as [5] and unwrapped again. The size check refuses the empty text ([]) and texts
    // such as 1,2 that are valid only inside the brackets.
    const auto doc = QJsonDocument::fromJson('[' + bytes + ']', &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().first().toVariant();
}

// A JSON answer arrives decoded, any other body as text.
QVariant decodeBody(QNetworkReply *reply, const QByteArray &bytes)
{
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString().toLower();
    // An empty JSON body gives an invalid QVariant; one that fails to parse despite its content
    // type falls through and is returned as text.
    if (type.contains(QLatin1String("json"))) {
        if (bytes.trimmed().isEmpty())
            return QVariant();
        if (auto v = parseJson(bytes))
            return *v;
    }
    return QString::fromUtf8(bytes);
}

// Error text fit for the console: never the query, which may carry field values.
QString safeErrorText(QNetworkReply *reply, int status)
{
    if (status > 0) {
        const QString reason
            = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        // HTTP/2 answers carry no reason phrase, hence the fixed text.
        return reason.isEmpty() ? QStringLiteral("HTTP error") : reason;
    }
    QString text = reply->errorString();
    const QUrl url = reply->request().url();
    // Qt's error text can quote the URL in readable or in encoded form, so both spellings are
    // replaced by one without query and user info.
    text.replace(url.toString(), url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    text.replace(url.toString(QUrl::FullyEncoded),
        url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::FullyEncoded));
    return text;
}

// A key that is missing and a JSON null both count as absent, which lets the caller fall back to
// its next key.
std::optional<QString> option(const QVariantMap &options, const QString &key)
{
    const auto it = options.constFind(key);
    if (it == options.cend() || it->isNull())
        return std::nullopt;
    return it->toString();
}

void logFailure(
    const QString &method, QNetworkReply *reply, int status, const QString &why, bool expected)
{
    const QString text = why.isEmpty() ? safeErrorText(reply, status) : why;
    // A 401 the caller asked for (the start-up's look for a session that cannot have survived)
    // is no failure.
    if (expected) {
        qCInfo(lcTrace).noquote() << "[request] expected answer" << method
                                  << reply->request().url().path() << status << text;
        return;
    }
    qWarning().noquote() << "[request] ====================网络请求异常========" << method
                         << reply->request().url().path() << status << text;
}

// Aborts a reply that is not connected within `connectLimit`, or that, connected, moves no byte
// either way for `stallLimit`. Any progress starts the stall limit afresh.
class ReplyWatchdog : public QObject {
public:
    // Starts with the connect limit; the first sign of life switches the one timer to the stall
    // limit. Being the receiver of these connections, the watchdog drops them when it is
    // destroyed.
    ReplyWatchdog(QNetworkReply *reply, std::chrono::milliseconds connectLimit,
        std::chrono::milliseconds stallLimit)
        : m_reply(reply)
        , m_connectLimit(connectLimit)
        , m_stallLimit(stallLimit)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_timedOut = true;
            // From the event loop: the caller resumes inside abort() and may end this object.
            if (m_reply)
                QMetaObject::invokeMethod(
                    m_reply.data(), [r = m_reply] { r->abort(); }, Qt::QueuedConnection);
        });
        // Restarting a single-shot timer replaces its deadline, so with a 30 s stall limit a byte
        // at second 29 allows another 30 s.
        const auto alive = [this] {
            m_connected = true;
            m_timer.start(m_stallLimit);
        };
        // `encrypted` is emitted only for TLS; over plain HTTP the first sign of life is one of
        // the signals below.
        QObject::connect(reply, &QNetworkReply::encrypted, this, alive);
        QObject::connect(reply, &QNetworkReply::requestSent, this, alive);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, alive);
        // Progress reports may repeat a figure (the HTTP client closes an upload with (0, 0)):
        // only bytes that moved count.
        QObject::connect(reply, &QNetworkReply::uploadProgress, this, [this, alive](qint64 done) {
            // After 500 bytes, a closing report of 0 fails 0 > 500 and leaves the timer alone.
            if (done > m_sent) {
                m_sent = done;
                alive();
            }
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, this, [this, alive](qint64 done) {
            if (done > m_received) {
                m_received = done;
                alive();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, &m_timer, &QTimer::stop);
        // A reply may have finished before the connections above were made; its `finished` would
        // not come again to stop the timer.
        if (!reply->isFinished())
            m_timer.start(m_connectLimit);
    }

    bool timedOut() const { return m_timedOut; }
    // The log text of a time-out.
    QString reason() const
    {
        return m_connected
            ? QStringLiteral("timed out: nothing moved for %1 ms").arg(m_stallLimit.count())
            : QStringLiteral("timed out: no connection within %1 ms").arg(m_connectLimit.count());
    }

private:
    QPointer<QNetworkReply> m_reply;
    std::chrono::milliseconds m_connectLimit;
    std::chrono::milliseconds m_stallLimit;
    QTimer m_timer;
    bool m_connected = false;
    bool m_timedOut = false;
    qint64 m_sent = 0;
    qint64 m_received = 0;
};

} // namespace

// The text meant for the user is kept in m_message; m_what stays a fixed text without it.
RequestError::RequestError(QString message)
    : m_message(std::move(message))
    , m_what("request failed")
{
}

// m_what is built from m_errorText, so m_errorText must stay declared before it in the class.
HttpClientError::HttpClientError(int networkError, int httpStatus, QString errorText)
    : m_networkError(networkError)
    , m_httpStatus(httpStatus)
    , m_errorText(std::move(errorText))
    , m_what(("http client error: " + m_errorText).toUtf8())
{
}

void RequestCancel::cancel()
{
    if (m_cancelled)
        return;
    // Set before the signal, so a slot that calls cancel() again returns at once and the signal
    // goes out a single time.
    m_cancelled = true;
    emit cancelled();
}

void RequestCancel::cancelQuietly()
{
    if (m_cancelled)
        return;
    // Set before cancel(), because abort() can resume the waiting request at once, and that
    // request reads isQuiet() to decide on a toast. After an ordinary cancel() this call returns
    // above, and the cancellation stays a loud one.
    m_quiet = true;
    cancel();
}

// Options win over the default headers, and names match without regard to case: an option "lang"
// replaces the value of "Lang" instead of adding a second header. The `method` argument overrides
// whatever method the options hold.
RequestOptions mergeRequestOptions(
    const QString &method, const HeaderList &headers, const std::optional<RequestOptions> &options)
{
    RequestOptions merged = options.value_or(RequestOptions {});
    HeaderList all = headers;
    for (const auto &[name, value] : merged.headers) {
        bool replaced = false;
        for (auto &h : all) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
                h.second = value;
                replaced = true;
            }
        }
        if (!replaced)
            all.append({ name, value });
    }
    merged.method = method;
    merged.headers = all;
    return merged;
}

HeaderList Request::_getHeaders()
{
    const auto &info = Global::systemInfo();
    const QString token = LocalStorage::getString(QStringLiteral("token"));
    const QString authorization
        = QStringLiteral("Bearer ") + (token.isEmpty() ? QStringLiteral("null") : token);
    auto &s = state();
    // A changed token (login, logout, other account) forgets the handled value, so a 401 for the
    // new one can end its session again.
    if (s.lastAuthorization != authorization) {
        s.lastAuthorization = authorization;
        s.handledAuthorization.reset();
    }
    // The device name may hold characters that do not fit into a header, so it goes
    // percent-encoded, with ! * ' ( ) left as they are.
    return {
        { "X-Requested-With", "XMLHttpRequest" },
        { "version", info.value(QStringLiteral("app_version")).toString().toUtf8() },
        { "build", info.value(QStringLiteral("app_build")).toString().toUtf8() },
        { "system", info.value(QStringLiteral("system")).toString().toUtf8() },
        { "DeviceName",
            QUrl::toPercentEncoding(
                info.value(QStringLiteral("device_name")).toString(), "!*'()") },
        { "Lang", Global::getSystemLanguage().toUtf8() },
        { "Authorization", authorization.toUtf8() },
    };
}

// Callers always get a map. A text body that holds a JSON object is parsed even when its content
// type did not say JSON; anything else is put under "data", so the list [1,2] becomes {"data":
// [1,2]}.
QVariantMap Request::_responseMap(const QVariant &body)
{
    if (std::optional<QVariantMap> map = apiStringKeyedMap(body))
        return *map;
    if (body.metaType().id() == QMetaType::QString) {
        if (auto v = parseJson(body.toString().toUtf8());
            v && v->metaType().id() == QMetaType::QVariantMap)
            return v->toMap();
    }
    return { { QStringLiteral("data"), body } };
}

// Flattens one value into `out`, recursing through lists and maps. A list of scalars repeats the
// name: ids = [1,2] gives ids=1 and ids=2. Nested entries get their index or key in brackets: x =
// [{a: 1}] gives x[0][a]=1. An empty list or map adds no field at all.
void Request::encodeFormValue(const QString &name, const QVariant &value, Form &out)
{
    if (isFile(value)) {
        out.append({ name, value });
    } else if (isList(value)) {
        const QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QVariant &e = list.at(i);
            if (isList(e) || isMap(e))
                encodeFormValue(
                    name + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'), e, out);
            else
                encodeFormValue(name, e, out);
        }
    } else if (isForm(value)) {
        // Comes before the isMap branch, which would also match a Form. A Form keeps its order and
        // repeated names; a QVariantMap below goes out sorted by key.
        for (const auto &[k, v] : value.value<Form>())
            encodeFormValue(name + QLatin1Char('[') + k + QLatin1Char(']'), v, out);
    } else if (isMap(value)) {
        const QVariantMap m = value.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            encodeFormValue(name + QLatin1Char('[') + it.key() + QLatin1Char(']'), it.value(), out);
    } else {
        out.append({ name, scalarText(value) });
    }
}

// An absolute http or https URL is used as given. Anything else goes under the base URL's path and
// the API prefix, with the slashes trimmed at the joint: base path "/x/" and "/chat/list" give
// "/x/api/v1/user/chat/list".
QUrl Request::resolveUrl(const QString &url)
{
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")))
        return QUrl(url);
    QUrl u = baseUrl();
    QString base = u.path(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString rest = url;
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    // TolerantMode keeps escapes such as the "%2F" from pathSegment; DecodedMode would escape
    // their percent signs again. A "?" in `url` becomes part of the path, so query fields belong
    // in RequestArgs::params.
    u.setPath(base + kApiPrefix + rest, QUrl::TolerantMode);
    return u;
}

QString Request::pathSegment(const QString &id)
{
    // URLs decode "%2E" back to ".", and "." or ".." would climb the path; sent as literal
    // text they name no id instead.
    if (id == QLatin1String(".") || id == QLatin1String(".."))
        return QStringLiteral("%252E").repeated(id.size());
    // Escapes "/" too, so "a/b" stays one segment, "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

std::optional<QString> Request::lastAuthorization()
{
    return state().lastAuthorization;
}
std::optional<QString> Request::handledAuthorization()
{
    return state().handledAuthorization;
}
// Marks the current token as handled, so a 401 to a request still under way does not start
// endSession() a second time.
void Request::sessionEnding()
{
    state().handledAuthorization
        = QStringLiteral("Bearer ") + LocalStorage::getString(QStringLiteral("token"));
}
// Takes the mark of sessionEnding() back, but only while the token is still the same one.
void Request::sessionContinues()
{
    auto &s = state();
    if (s.handledAuthorization
        == QStringLiteral("Bearer ") + LocalStorage::getString(QStringLiteral("token")))
        s.handledAuthorization.reset();
}
RequestHooks &Request::hooks()
{
    return RequestFeedback::hooks();
}

// Looked up on each call: the value from setBaseUrl first, then the environment variable, then the
// built-in address. setBaseUrl(std::nullopt) returns to the latter two.
QUrl Request::baseUrl()
{
    if (state().baseUrl)
        return *state().baseUrl;
    // The run command and the tests point the client at a local service on another port.
    const QString fromEnv = qEnvironmentVariable("CORVALIN_REST_BASE_URL");
    return QUrl(fromEnv.isEmpty() ? QString::fromUtf8(BuildConfig::restBaseUrl) : fromEnv);
}

void Request::setBaseUrl(const std::optional<QUrl> &url)
{
    state().baseUrl = url;
}

// The real client is made on first use and then reused; the installed overrides are applied before
// each use, whichever client is returned.
QNetworkAccessManager *Request::httpClient()
{
    auto &s = state();
    MyHttpOverrides::applyInstalled();
    if (s.testClient)
        return s.testClient;
    if (!s.client)
        s.client = MyHttpOverrides::createHttpClient();
    return s.client;
}

void Request::setHttpClient(QNetworkAccessManager *client)
{
    state().testClient = client;
}

// The base URL and the test client stay as they were set.
void Request::resetForTest()
{
    auto &s = state();
    s.lastAuthorization.reset();
    s.handledAuthorization.reset();
    s.downloads.clear();
    RequestFeedback::resetForTest();
}

// Keyed by the URL text exactly as given to download(), before it is resolved. value() does not
// insert an entry for an unknown URL.
bool Request::isDownloading(const QString &url)
{
    return state().downloads.value(url) > 0;
}

// The arguments are taken by value because they must live in the coroutine's frame across the
// co_await; references to a caller's temporaries would dangle there.
QCoro::Task<ResponseMap> Request::request(QString url, QString method, RequestArgs args)
{
    method = method.toUpper();
    const RequestOptions options = mergeRequestOptions(method, _getHeaders(), args.options);
    // Taken from the merged headers, so it is what this request really sends, even when an option
    // replaced it or the token changes meanwhile.
    const QString authorization = QString::fromUtf8(headerValue(options.headers, "Authorization"));

    QUrl target = resolveUrl(url);
    if (!args.params.isEmpty())
        target.setQuery(
            encodeQuery(target.query(QUrl::FullyEncoded), args.params), QUrl::StrictMode);

    QNetworkRequest req(target);
    for (const auto &[name, value] : options.headers)
        req.setRawHeader(name, value.isNull() ? QByteArray("") : value); // null would drop it

    QHttpMultiPart *multi = buildMultipart(args.data);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        httpClient()->sendCustomRequest(req, method.toLatin1(), multi));
    // Qt does not take ownership of the multipart, which must last as long as the transfer; as the
    // reply's child it goes with the reply.
    multi->setParent(reply.get());
    ReplyWatchdog watchdog(
        reply.get(), connectTimeout, options.receiveTimeout.value_or(stallTimeout));

    // Receiver for the progress callbacks. Declared after the reply, it is destroyed first, so no
    // callback runs once the request has ended.
    QObject context;
    if (args.onSendProgress) {
        // The HTTP client closes an upload with a (0, 0) report, which would reset a progress bar.
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &context,
            [cb = args.onSendProgress](qint64 done, qint64 total) {
                if (done != 0 || total != 0)
                    cb(done, total);
            });
    }
    if (args.onReceiveProgress)
        QObject::connect(
            reply.get(), &QNetworkReply::downloadProgress, &context, args.onReceiveProgress);
    if (args.cancel) {
        QObject::connect(
            args.cancel.data(), &RequestCancel::cancelled, reply.get(), &QNetworkReply::abort);
        // A cancel that came before the connection above has emitted its signal already, so it is
        // carried out here.
        if (args.cancel->isCancelled())
            reply->abort();
    }

    co_await reply.get();

    // Zero when no HTTP answer arrived.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto error = reply->error();
    // An aborted reply (cancelled, timed out) is closed and has nothing to read.
    const QByteArray bytes = reply->isOpen() ? reply->readAll() : QByteArray();

    // Both tests are needed: a 2xx answer cut short by an abort or a lost connection still has its
    // status but also an error.
    if (error == QNetworkReply::NoError && status >= 200 && status < 300)
        co_return ResponseMap { _responseMap(decodeBody(reply.get(), bytes)), status, bytes };

    logFailure(method, reply.get(), status, watchdog.timedOut() ? watchdog.reason() : QString(),
        status == 401 && args.ignoreNotLogin);
    const bool cancelledByUser = args.cancel && args.cancel->isQuiet();

    // No answer, or an answer cut short (a time-out among them).
    if (status <= 0 || (status >= 200 && status < 300)) {
        // There is no complete body to take a message from, so the general text is used. It is
        // raised even when a quiet cancel or showErrorMessage = false suppresses the toast.
        const QString text = lg(kNetworkAnomaly);
        if (args.showErrorMessage && !cancelledByUser)
            RequestFeedback::toast(text);
        throw RequestError(text);
    }

    const QVariant body = decodeBody(reply.get(), bytes);

    if (status == 401) {
        // A 401 is returned, not raised, so callers have to look at the status. With
        // ignoreNotLogin the session is left alone.
        if (!args.ignoreNotLogin) {
            const QString current
                = QStringLiteral("Bearer ") + LocalStorage::getString(QStringLiteral("token"));
            auto &s = state();
            // Only a 401 for the token still in use ends the session; a late answer for an earlier
            // token must not log out the new one. Without a token the request sent "Bearer null"
            // while `current` is "Bearer ", so nothing is ended either.
            if (authorization == current
                && std::optional<QString>(authorization) != s.handledAuthorization) {
                // Set before waiting, so 401s that arrive while the session clears do nothing.
                s.handledAuthorization = authorization;
                co_await RequestFeedback::endSession();
            }
        }
        co_return ResponseMap { _responseMap(body), status, bytes };
    }

    QString text;
    QString kind;
    // A text body serves as message and as kind at once, so a body of just "alert" opens a dialog.
    if (body.metaType().id() == QMetaType::QString) {
        kind = body.toString();
        // An empty body would show an empty toast.
        text = lg(kind.trimmed().isEmpty() ? kNetworkAnomaly : kind);
    } else {
        const QVariantMap m
            = body.metaType().id() == QMetaType::QVariantMap ? body.toMap() : QVariantMap();
        QString source = kNetworkAnomaly;
        // "message" goes before "msg"; a body with neither, or one that is no map, keeps the
        // general text.
        if (auto v = option(m, QStringLiteral("message")))
            source = *v;
        else if (auto v = option(m, QStringLiteral("msg")))
            source = *v;
        text = lg(source);
        kind = m.value(QStringLiteral("type")).toString();
    }

    // Dialogs requested by the server appear even when showErrorMessage is false or the request
    // was cancelled quietly; those two settings only hold back the toast.
    if (kind == QLatin1String("alert") || kind == QLatin1String("confirm")) {
        const QVariantMap m
            = body.metaType().id() == QMetaType::QVariantMap ? body.toMap() : QVariantMap();
        RequestFeedback::serverDialog(kind, text, m.value(QStringLiteral("data")));
    } else if (args.showErrorMessage && !cancelledByUser) {
        RequestFeedback::toast(text);
    }
    // Raised after a dialog or toast as well, so callers need not show the text again.
    throw RequestError(text);
}

// The fields go into the query, where files are skipped.
QCoro::Task<ResponseMap> Request::get(QString url, Form params,
    std::optional<RequestOptions> options, bool ignoreNotLogin, bool showErrorMessage)
{
    RequestArgs a;
    a.params = std::move(params);
    a.options = std::move(options);
    a.ignoreNotLogin = ignoreNotLogin;
    a.showErrorMessage = showErrorMessage;
    co_return co_await request(std::move(url), QStringLiteral("GET"), std::move(a));
}

// The fields go into the multipart body, where FilePart values are sent as files.
QCoro::Task<ResponseMap> Request::post(QString url, Form data, bool ignoreNotLogin,
    bool showErrorMessage, ProgressCallback onSendProgress)
{
    RequestArgs a;
    a.data = std::move(data);
    a.ignoreNotLogin = ignoreNotLogin;
    a.showErrorMessage = showErrorMessage;
    a.onSendProgress = std::move(onSendProgress);
    co_return co_await request(std::move(url), QStringLiteral("POST"), std::move(a));
}

// Despite their name, the params are sent in the body, not in the query.
QCoro::Task<ResponseMap> Request::put(QString url, Form params)
{
    RequestArgs a;
    a.data = std::move(params);
    co_return co_await request(std::move(url), QStringLiteral("PUT"), std::move(a));
}

// Like put(), sends its params in the body.
QCoro::Task<ResponseMap> Request::del(QString url, Form params, bool showErrorMessage)
{
    RequestArgs a;
    a.data = std::move(params);
    a.showErrorMessage = showErrorMessage;
    co_return co_await request(std::move(url), QStringLiteral("DELETE"), std::move(a));
}

// A field called "name" chooses the form field of the file and is still sent itself: name =
// "avatar" puts the file under "avatar" beside name=avatar. The first such field counts; without
// one the file goes under "file".
QCoro::Task<ResponseMap> Request::upload(
    QString url, QString filePath, ProgressCallback onSendProgress, Form fields)
{
    QString name = QStringLiteral("file");
    for (const auto &[k, v] : fields) {
        if (k == QLatin1String("name")) {
            name = v.toString();
            break;
        }
    }
    fields.append({ name, QVariant::fromValue(FilePart { filePath }) });
    co_return co_await post(
        std::move(url), std::move(fields), false, true, std::move(onSendProgress));
}

// Writes the body to `savePath` as it arrives, so it is not held in memory as a whole. Unlike
// request(), it sends none of the headers from _getHeaders and adds no API prefix to a relative
// URL.
QCoro::Task<HttpResponse> Request::download(
    QString url, QString savePath, ProgressCallback onReceiveProgress)
{
    auto &downloads = state().downloads;
    ++downloads[url];
    // Runs on every way out, exceptions included. With two downloads of one URL the count goes 2,
    // 1, then the entry is removed. If resetForTest() emptied the table meanwhile, the count
    // becomes -1 and is removed too.
    auto leave = qScopeGuard([url] {
        auto &d = state().downloads;
        if (--d[url] <= 0)
            d.remove(url);
    });

    QUrl target(url);
    if (target.scheme().isEmpty())
        target = baseUrl().resolved(target);

    QDir().mkpath(QFileInfo(savePath).absolutePath());
    // Truncate empties an existing file straight away, and a failure below deletes it, so earlier
    // content does not survive a failed download.
    QFile file(savePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("[request] cannot write the download file");

    std::unique_ptr<QNetworkReply, DeleteLater> reply(httpClient()->get(QNetworkRequest(target)));
    ReplyWatchdog watchdog(reply.get(), connectTimeout, stallTimeout);
    bool writeFailed = false;
    {
        // Ends with this block, which disconnects the lambda before the remaining bytes are read
        // below.
        QObject context;
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &context, [&] {
            const QByteArray chunk = reply->readAll();
            if (file.write(chunk) != chunk.size())
                writeFailed = true;
        });
        if (onReceiveProgress)
            QObject::connect(
                reply.get(), &QNetworkReply::downloadProgress, &context, onReceiveProgress);
        co_await reply.get();
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Picks up bytes that no readyRead delivered. An empty rest writes 0 of 0 bytes and passes the
    // check.
    const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
    if (file.write(rest) != rest.size())
        writeFailed = true;
    const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    // QFile buffers its writes, so a full disk may show only at the flush. The body of an error
    // answer has been written to the file as well and is removed here.
    if (!ok || writeFailed || !file.flush()) {
        file.close();
        file.remove();
        const QString why = writeFailed ? QStringLiteral("write failed")
            : watchdog.timedOut()       ? watchdog.reason()
                                        : safeErrorText(reply.get(), status);
        qWarning().noquote() << "[request] download failed" << target.path() << status << why;
        // A failed write on a good reply carries network error 0 and the 2xx status; only the text
        // tells the cause.
        throw HttpClientError(int(reply->error()), status, why);
    }
    // Closed before returning, so the caller can open or move the file at once.
    file.close();
    HttpResponse response;
    response.status = status;
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    co_return response;
}
