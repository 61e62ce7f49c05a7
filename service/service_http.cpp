/*
 * Gives lookups over a received request, builds replies, parses multipart bodies and writes the
 * response bytes. The lookups scan the request's lists in order, and parseMultipart fills lists of
 * the same field and file types. ok() and error() wrap their data in one JSON envelope and go
 * through json(), which dumps it into the body. serialize() does not look at delayMs, drop or
 * ownAnswer, so whoever sends a reply has to act on those first.
 */
#include "service/service_http.h"

// With a repeated header the first one wins. A header sent with an empty value looks the same as
// an absent one here; hasHeader() tells them apart.
QByteArray ServiceRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

bool ServiceRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString ServiceRequest::field(const QString &name) const
{
    for (const auto &f : fields) {
        if (f.name == name)
            return f.value;
    }
    return {};
}

// Keeps repeats: for fields a=1, b=2, a=3 the name "a" gives 1 and 3, where field() gives just 1.
QStringList ServiceRequest::fieldValues(const QString &name) const
{
    QStringList out;
    for (const auto &f : fields) {
        if (f.name == name)
            out << f.value;
    }
    return out;
}

bool ServiceRequest::hasField(const QString &name) const
{
    for (const auto &f : fields) {
        if (f.name == name)
            return true;
    }
    return false;
}

// Text fields come before files, whatever their order in the body, and a repeated name is repeated
// in the list.
QStringList ServiceRequest::fieldNames() const
{
    QStringList out;
    for (const auto &f : fields)
        out << f.name;
    for (const auto &f : files)
        out << f.name;
    return out;
}

// The pointer leads into this request's own list, so it must not outlive the request or a change
// to `files`.
const FormFile *ServiceRequest::file(const QString &name) const
{
    for (const auto &f : files) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

QString ServiceRequest::queryValue(const QString &name) const
{
    // QUrlQuery leaves '+' alone, so "a+b" stays "a+b" while "a%20b" becomes "a b".
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

bool ServiceRequest::hasQuery(const QString &name) const
{
    return query.hasQueryItem(name);
}

// Presence decides, not content: "?x=" gives an empty text even when a form field x holds a value.
QString ServiceRequest::param(const QString &name) const
{
    return hasQuery(name) ? queryValue(name) : field(name);
}

QString ServiceRequest::bearerToken() const
{
    const QByteArray auth = header("Authorization").trimmed();
    // The scheme is matched with its case and its space. A bare "Bearer" has lost any trailing
    // space to trimmed() and ends here too.
    if (!auth.startsWith("Bearer "))
        return {};
    const QByteArray token = auth.mid(7).trimmed();
    if (token.isEmpty() || token == "null")
        return {};
    return QString::fromUtf8(token);
}

namespace {

ServiceJson envelope(const char *status, int code, const QString &message, const ServiceJson &data)
{
    // ServiceJson keeps insertion order, so the keys reach the client in the order they are set
    // here.
    ServiceJson body = ServiceJson::object();
    body["status"] = status;
    body["code"] = code;
    body["message"] = message.toStdString();
    body["data"] = data;
    return body;
}

} // namespace

ServiceReply ServiceReply::ok(const ServiceJson &data, const QString &message)
{
    return json(200, envelope("success", 200, message, data));
}

ServiceReply ServiceReply::error(
    int httpStatus, const QString &message, int code, const ServiceJson &data)
{
    // A negative code, the default, repeats the HTTP status: error(404, m) carries code 404, while
    // error(200, m, 7) answers HTTP 200 with code 7 in the body.
    return json(httpStatus, envelope("error", code < 0 ? httpStatus : code, message, data));
}

ServiceReply ServiceReply::json(int httpStatus, const ServiceJson &body)
{
    ServiceReply r;
    r.status = httpStatus;
    r.body = QByteArray::fromStdString(body.dump());
    return r;
}

ServiceReply ServiceReply::raw(
    int httpStatus, const QByteArray &body, const QByteArray &contentType)
{
    ServiceReply r;
    r.status = httpStatus;
    r.body = body;
    r.contentType = contentType;
    return r;
}

// The status keeps its default of 200, so `drop` has to be checked before the status is used.
ServiceReply ServiceReply::dropped(int delayMs)
{
    ServiceReply r;
    r.drop = true;
    r.delayMs = delayMs;
    return r;
}

ServiceReply ServiceReply::ownAnswerAfter(int delayMs)
{
    ServiceReply r;
    r.ownAnswer = true;
    r.delayMs = delayMs;
    return r;
}

ServiceReply ServiceReply::notLoggedIn()
{
    return error(401, QStringLiteral("Please login"), 401);
}

namespace ServiceHttp {
namespace {

// The value of one `name=value` parameter of a header (quoted or not); empty when absent.
QByteArray headerParam(const QByteArray &header, const QByteArray &name, bool *found = nullptr)
{
    // Lets a caller tell an absent parameter from one with an empty value, since both return an
    // empty array.
    if (found)
        *found = false;
    // Split at ';' outside quotes, unescaping quoted values on the way.
    QList<QPair<QByteArray, QByteArray>> params;
    QByteArray key;
    QByteArray value;
    bool inValue = false;
    bool quoted = false;
    // Stores the pair collected so far and starts afresh. A piece without '=', such as a leading
    // "form-data", is discarded.
    const auto flush = [&] {
        if (inValue)
            params.append({ key.trimmed(), value });
        key.clear();
        value.clear();
        inValue = false;
    };
    for (qsizetype i = 0; i < header.size(); ++i) {
        const char c = header.at(i);
        // Inside quotes ';' and '=' are plain text, so "a;b" stays one value. A backslash passes
        // the next character through, which is how a quote gets into a value.
        if (quoted) {
            if (c == '\\' && i + 1 < header.size())
                value.append(header.at(++i));
            else if (c == '"')
                quoted = false;
            else
                value.append(c);
        } else if (c == ';') {
            flush();
        } else if (!inValue && c == '=') {
            // Only the first '=' ends the key; later ones fall through to the value, so
            // boundary=x=y gives "x=y".
            inValue = true;
        } else if (inValue && c == '"' && value.trimmed().isEmpty()) {
            value.clear();
            quoted = true;
        } else if (inValue) {
            if (c != ' ' || !value.isEmpty())
                value.append(c);
        } else {
            key.append(c);
        }
    }
    // The last parameter has no ';' behind it and would be lost without this call.
    flush();
    for (const auto &p : params) {
        if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = true;
            return p.second;
        }
    }
    return {};
}

} // namespace

// Walks from delimiter to delimiter; at the top of each turn `pos` stands on the delimiter's first
// byte. Parts are appended as they are met, so a false result can leave earlier parts in the
// lists. Either list may be null, and parts of that kind are then skipped.
bool parseMultipart(const QByteArray &contentType, const QByteArray &body, QList<FormField> *fields,
    QList<FormFile> *files)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return false;
    // Read from the untouched header, not the lowered copy tested above, because a boundary is
    // case-sensitive.
    const QByteArray boundary = headerParam(contentType, "boundary");
    if (boundary.isEmpty())
        return false;
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return body.trimmed().isEmpty(); // an empty form may come as an empty body
    while (true) {
        pos += delimiter.size();
        // "--" right after the delimiter marks the end of the form; whatever follows is ignored.
        if (body.mid(pos, 2) == "--")
            return true;
        if (body.mid(pos, 2) != "\r\n")
            return false;
        pos += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        if (headersEnd < 0)
            return false;
        QByteArray disposition;
        QByteArray partType;
        // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes.
        for (const QByteArray &line : body.mid(pos, headersEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            const qsizetype colon = l.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = l.left(colon).trimmed();
            if (name.compare("Content-Disposition", Qt::CaseInsensitive) == 0)
                disposition = l.mid(colon + 1).trimmed();
            else if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
                partType = l.mid(colon + 1).trimmed();
        }
        const qsizetype contentStart = headersEnd + 4;
        // The line break before a delimiter belongs to the delimiter, so "abc\r\n--B" yields
        // "abc". For an empty part `next` equals `contentStart`.
        const qsizetype next = body.indexOf("\r\n" + delimiter, contentStart);
        if (next < 0)
            return false;
        const QByteArray content = body.mid(contentStart, next - contentStart);
        const QString name = QString::fromUtf8(headerParam(disposition, "name"));
        bool isFile = false;
        // The presence of a filename makes the part a file, not its content: filename="" still
        // lands in `files`.
        const QByteArray fileName = headerParam(disposition, "filename", &isFile);
        if (isFile) {
            if (files)
                files->append({ name, QString::fromUtf8(fileName), partType, content });
        } else if (fields) {
            fields->append({ name, QString::fromUtf8(content) });
        }
        // Steps over the line break so that `pos` is on the delimiter again: a match at 120 gives
        // 122.
        pos = next + 2;
    }
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    // Other codes still get a well-formed status line, for example "HTTP/1.1 418 Status".
    default:
        return "Status";
    }
}

QByteArray serialize(const ServiceReply &reply, bool keepAlive, bool head)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty())
        out += "Content-Type: " + reply.contentType + "\r\n";
    // Counts the body even when `head` leaves it out, so a HEAD answer states the length a GET
    // would have.
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    // Copied as given after the lines above; a Connection header among them would appear twice.
    for (const auto &h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "\r\n";
    if (!head)
        out += reply.body;
    return out;
}

} // namespace ServiceHttp
