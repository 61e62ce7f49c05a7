/*
 * Answers QNetworkAccessManager calls in memory. createRequest() records the outgoing request in
 * `sent`, takes the next scripted Reply and wraps it in a FakeReply, whose constructor sets
 * status, headers and error up front. The signals come later, from finishNow(): on a following
 * turn of the event loop, or through releaseHeld() for a reply on hold. parseMultipart() stands
 * apart from this path and splits a recorded body so that tests can look into uploaded forms.
 */
#include "fake_network.h"

#include <QTimer>

namespace FakeNet {

namespace {
QByteArray dispositionParam(const QByteArray &disposition, const QByteArray &key)
{
    const QByteArray needle = key + "=\"";
    qsizetype at = -1;
    // Match the parameter, not a longer one ending in the same letters ("filename" vs "name").
    for (qsizetype from = 0; (at = disposition.indexOf(needle, from)) >= 0; from = at + 1) {
        // In `form-data; filename="a"; name="b"` the first hit for name is at 15, inside filename
        // and after an 'e'. The search goes on from 16 and stops at 25, which follows a space.
        if (at == 0 || disposition.at(at - 1) == ' ' || disposition.at(at - 1) == ';')
            break;
    }
    if (at < 0)
        return {};
    const qsizetype start = at + needle.size();
    const qsizetype end = disposition.indexOf('"', start);
    return disposition.mid(start, end - start);
}

class FakeReply : public QNetworkReply {
public:
    FakeReply(QNetworkAccessManager::Operation op, const QNetworkRequest &req, const Reply &r,
        QObject *parent)
        : QNetworkReply(parent)
        , m_data(r.body)
    {
        setRequest(req);
        setUrl(req.url());
        setOperation(op);
        open(QIODevice::ReadOnly);
        if (r.status > 0) {
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, r.status);
            setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QByteArray("Reason"));
            setHeader(QNetworkRequest::ContentTypeHeader, r.contentType);
            setHeader(QNetworkRequest::ContentLengthHeader, m_data.size());
            for (const auto &[k, v] : r.headers)
                setRawHeader(k, v);
            // The body stays readable on a failing status. 401 gives AuthenticationRequiredError,
            // 503 InternalServerError, and other 4xx codes such as 403 ContentNotFoundError.
            if (r.status >= 400)
                setError(r.status == 401
                        ? AuthenticationRequiredError
                        : (r.status >= 500 ? InternalServerError : ContentNotFoundError),
                    QStringLiteral("Error transferring ") + req.url().toString()
                        + QStringLiteral(" - server replied: Reason"));
        } else {
            // Without a status attribute the caller can tell a refused connection from an HTTP
            // error.
            m_data.clear();
            setError(ConnectionRefusedError, QStringLiteral("Connection refused"));
        }
    }

    // Emits error, progress, readyRead and finished in that order. The guard matters when a reply
    // was aborted before its timer or releaseHeld() reached it: finished() must not come twice.
    void finishNow()
    {
        if (isFinished())
            return;
        if (error() != NoError)
            emit errorOccurred(error());
        if (!m_data.isEmpty()) {
            emit downloadProgress(m_data.size(), m_data.size());
            emit readyRead();
        }
        // Set before the signal, so slots on finished() see isFinished() true and readData() can
        // report the end.
        setFinished(true);
        emit finished();
    }

    void abort() override
    {
        if (isFinished())
            return;
        m_data.clear();
        // The status goes too, so a cancelled request looks unanswered. finished() is emitted
        // before abort() returns.
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, QVariant());
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        finishNow();
    }

    qint64 bytesAvailable() const override
    {
        return m_data.size() - m_pos + QIODevice::bytesAvailable();
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, qint64(m_data.size()) - m_pos);
        // -1 tells QIODevice that the data has ended, 0 that none is there yet.
        if (n <= 0)
            return isFinished() ? -1 : 0;
        memcpy(data, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};
} // namespace

QList<Part> parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    QList<Part> parts;
    const qsizetype b = contentType.indexOf("boundary=");
    if (b < 0)
        return parts;
    QByteArray boundary = contentType.mid(b + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    // At the top of a turn pos is at a delimiter. Two dashes right after it mark the closing one;
    // otherwise the part's headers begin after the line break. A part without a blank line or a
    // following delimiter ends the parse, keeping the parts found so far.
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        const qsizetype next = body.indexOf("\r\n" + delimiter, headerEnd);
        if (headerEnd < 0 || next < 0)
            break;
        Part p;
        for (const QByteArray &line : body.mid(pos, headerEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            const qsizetype colon = l.indexOf(':');
            const QByteArray key = l.left(colon).trimmed().toLower();
            const QByteArray value = l.mid(colon + 1).trimmed();
            if (key == "content-disposition") {
                p.name = QString::fromUtf8(dispositionParam(value, "name"));
                // An empty filename still marks a file part.
                p.isFile = value.contains("filename=");
                p.fileName = QString::fromUtf8(dispositionParam(value, "filename"));
            } else if (key == "content-type") {
                p.contentType = value;
            }
        }
        // Leaves out the blank line's 4 bytes and the line break before the delimiter: headerEnd
        // 50 and next 60 give 6 bytes from 54.
        p.body = body.mid(headerEnd + 4, next - headerEnd - 4);
        parts.append(p);
        pos = next + 2;
    }
    return parts;
}

QByteArray SentRequest::header(const QByteArray &name) const
{
    for (const auto &[k, v] : rawHeaders)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

QNetworkReply *Manager::createRequest(
    Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    SentRequest s;
    s.verb = op == CustomOperation
        ? request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray()
        : op == GetOperation    ? QByteArray("GET")
        : op == PostOperation   ? QByteArray("POST")
        : op == PutOperation    ? QByteArray("PUT")
        : op == DeleteOperation ? QByteArray("DELETE")
                                : QByteArray("HEAD");
    s.url = request.url();
    for (const QByteArray &name : request.rawHeaderList())
        s.rawHeaders.append({ name, request.rawHeader(name) });
    s.contentType = request.header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (outgoingData)
        s.body = outgoingData->readAll();
    sent.append(s);

    const Reply r = m_queue.isEmpty() ? defaultReply : m_queue.dequeue();
    auto *reply = new FakeReply(op, request, r, this);
    // The zero timer gives the caller time to connect its slots. With the reply as context, the
    // timer is dropped if the reply is deleted first.
    if (r.hold)
        m_held.append(reply);
    else
        QTimer::singleShot(0, reply, [reply] { reply->finishNow(); });
    return reply;
}

void Manager::releaseHeld()
{
    // Finishing a reply can make the client send again. Working on a copy keeps a newly held reply
    // out of this loop and in m_held for the next release.
    const auto held = m_held;
    m_held.clear();
    for (const auto &r : held)
        if (r)
            static_cast<FakeReply *>(r.data())->finishNow();
}

int Manager::heldCount() const
{
    // Deleted and aborted replies stay in m_held until the next release, so they are left out
    // here.
    int n = 0;
    for (const auto &r : m_held)
        if (r && !r->isFinished())
            ++n;
    return n;
}

} // namespace FakeNet
