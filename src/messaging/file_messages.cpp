/*
 * Sends messages that carry a file and prepares received ones for forwarding. sendFileMsg decides
 * whether the file must be uploaded, makes or reuses the message row, uploads while progress is
 * stored, and hands the result to the outgoing queue. It keeps two versions of the content: one
 * for the local store, which can go on pointing at a file on this device, and one for the service,
 * which carries the uploaded addresses. A uuid stays in m_sending while its send runs, so a second
 * call for it does nothing. A failure is stored by way of DeliveryResponses and then rethrown to
 * the caller.
 */
#include "messaging/file_messages.h"

#include "foundation/api/chat_api.h"

#include "foundation/console.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "messaging/chat_summary.h"
#include "messaging/client_folders.h"
#include "messaging/db/im_db.h"
#include "messaging/messaging_hooks.h"
#include "messaging/model/message_model.h"
#include "messaging/upload_progress.h"
#include "messaging/variant_text.h"
#include "platform/monotonic_clock.h"

#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <memory>

using VariantText::textOf;

namespace {

QString toJson(const QVariantMap &content)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(content).toJson(QJsonDocument::Compact));
}

// Throws for text that is not JSON and for JSON that is not an object, such as "[]". sendFileMsg
// calls it inside its try block, so unreadable content ends as a failed message.
QVariantMap decodeContent(const QVariant &raw)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(textOf(raw).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw RequestError(QStringLiteral("Media content is not readable"));
    return doc.object().toVariantMap();
}

// The existence check goes only to web addresses, without the session's headers.
QCoro::Task<bool> answers(QString url)
{
    if (!Global::isUrl(url))
        co_return false;
    co_return co_await Global::isNetworkFileExists(url);
}

// An upload's progress writes still on their way. A write can overtake an earlier one in the
// store (a step already done continues at once), so the final content waits for these to land.
struct ProgressWrites {
    // True only while the upload runs; progress callbacks outside that time start no write.
    bool uploading = false;
    int pending = 0;
};

QCoro::Task<> storeProgress(FileMessages &files, std::shared_ptr<ProgressWrites> writes,
    QString uuid, QVariantMap content, qint64 sent, qint64 total)
{
    // A QCoro task runs at once up to its first wait, so the write is counted before the progress
    // callback returns.
    ++writes->pending;
    // Counts down when the write throws as well; otherwise progressLanded would wait forever.
    const auto done = qScopeGuard([writes] { --writes->pending; });
    co_await files.updateUploadProgress(std::move(uuid), std::move(content), sent, total, false);
}

// Closes the gate first, so that the count can only fall, then looks again every 2 ms until it is
// 0. Without an upload it returns at once.
QCoro::Task<> progressLanded(std::shared_ptr<ProgressWrites> writes)
{
    writes->uploading = false;
    while (writes->pending > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
}

// Takes the same road as a "fail" from the service, so the message row, the open chat and the
// summary are updated by the same rules.
QCoro::Task<> failed(DeliveryResponses &responses, QString uuid)
{
    QVariantMap response { { QStringLiteral("uuid"), uuid },
        { QStringLiteral("data"), QStringLiteral("fail") } };
    co_await responses.doResponse(std::move(response));
}

} // namespace

FileMessages::FileMessages(MessagingStore &store, Conversations &conversations,
    OutgoingQueue &outgoing, DeliveryResponses &responses)
    : m_store(store)
    , m_conversations(conversations)
    , m_outgoing(outgoing)
    , m_responses(responses)
{
}

// Stores one progress step in the message content and shows it in the open chat. Callbacks can
// come far more often than is worth a write, so shouldStore weighs the new percentage and time
// against those last stored. A total of 0 or less gives no percentage and is ignored.
QCoro::Task<> FileMessages::updateUploadProgress(
    QString uuid, QVariantMap content, qint64 sent, qint64 total, bool force)
{
    if (uuid.isEmpty() || total <= 0)
        co_return;
    const int percent = UploadProgress::percent(sent, total);
    const auto lastValue = UploadProgress::lastValues().constFind(uuid);
    const auto lastTime = UploadProgress::lastTimes().constFind(uuid);
    const qint64 now = MonotonicClock::ms();
    // A uuid without an entry passes nullopt, which tells a first callback apart from one that
    // follows a stored 0 percent.
    const bool store = UploadProgress::shouldStore(percent,
        lastValue == UploadProgress::lastValues().cend() ? std::nullopt
                                                         : std::optional<int>(*lastValue),
        lastTime == UploadProgress::lastTimes().cend() ? std::nullopt
                                                       : std::optional<qint64>(*lastTime),
        now, force);
    if (!store)
        co_return;
    // Remembered before the write, so callbacks arriving meanwhile see it.
    UploadProgress::lastValues().insert(uuid, percent);
    UploadProgress::lastTimes().insert(uuid, now);
    content.insert(QStringLiteral("send"), sent);
    content.insert(QStringLiteral("total"), total);
    const QString json = toJson(content);
    QVariantMap fields { { QStringLiteral("content"), json } };
    co_await m_store.updateMessageData(uuid, std::move(fields));
    if (MessagingHooks::updateOpenChatMessage)
        MessagingHooks::updateOpenChatMessage(uuid, { { QStringLiteral("data"), json } });
}

// The file's source is settled first, then the row, then the upload, then the queue. A message
// without a uuid gets one when its row is made, so `uuid` can change on the way while `id` keeps
// what the caller passed.
QCoro::Task<> FileMessages::sendFileMsg(QVariantMap message, QVariantMap chat)
{
    const QString id = textOf(message.value(QStringLiteral("uuid")));
    if (!id.isEmpty() && m_sending.contains(id))
        co_return;
    if (!id.isEmpty())
        m_sending.insert(id);
    QString uuid = id;
    // Takes `uuid` by reference because createMessage may supply it later. Each way out has to
    // call this; a uuid left in m_sending would make later sends of that message return at the top
    // without doing anything.
    auto cleanUp = [this, &uuid, id] {
        UploadProgress::forget(uuid);
        m_sending.remove(id);
        m_sending.remove(uuid);
    };
    // Shared, because the detached progress writes and the upload's callback hold on to it
    // independently of this coroutine.
    const auto writes = std::make_shared<ProgressWrites>();
    std::exception_ptr error;
    QString what;
    try {
        QVariantMap content = decodeContent(message.contains(QStringLiteral("data"))
                ? message.value(QStringLiteral("data"))
                : message.value(QStringLiteral("content")));
        // From here the two versions part: for an uploaded picture, `content` keeps the local path
        // in "file" and the remote address in "url_path", while `wire` has the remote address in
        // "file".
        QVariantMap wire = content;
        for (const char *key : { "thumb_file", "send", "total" })
            content.remove(QLatin1String(key));

        const QString localPath = textOf(content.value(QStringLiteral("file")));
        const QString urlPath = textOf(content.value(QStringLiteral("url_path")));
        QString uploadPath;
        if (!urlPath.isEmpty() && co_await answers(urlPath)) {
            // Uploaded before and still there.
            wire.insert(QStringLiteral("file"), urlPath);
            wire.insert(
                QStringLiteral("thumb_file"), content.value(QStringLiteral("url_thumb_file")));
        } else if (Global::isUrl(localPath)) {
            // The file is itself a web address. While it still answers, nothing is uploaded and a
            // cached copy only replaces the path in the local content; once it is gone, the cached
            // copy is uploaded instead, and without one the send fails.
            const QString cached = Global::findImageCachePath(localPath);
            const bool haveCached = !cached.isEmpty() && QFileInfo(cached).isFile();
            if (co_await answers(localPath)) {
                if (haveCached)
                    content.insert(QStringLiteral("file"), cached);
            } else {
                if (!haveCached)
                    throw RequestError(QStringLiteral("Cache file is not exists"));
                content.insert(QStringLiteral("file"), cached);
                uploadPath = cached;
            }
        } else {
            if (localPath.isEmpty() || !QFileInfo(localPath).isFile())
                throw RequestError(QStringLiteral("File is not exists"));
            uploadPath = localPath;
        }

        // The source of the file is known by now, so a new message whose file cannot be found
        // never gets a row.
        co_await ImDb::open();
        std::optional<DbRow> row;
        if (!uuid.isEmpty())
            row = co_await m_store.messages().rawByUuid(uuid);
        // Callers may pass a message under "type" or, as the table names it, "msg_type".
        QString type = textOf(message.value(QStringLiteral("type")));
        if (type.isEmpty())
            type = textOf(message.value(QStringLiteral("msg_type")));
        if (row) {
            qCInfo(lcTrace, "=================================重复发送==================== %s",
                qPrintable(uuid));
            // A message already delivered or read is not sent twice. One in another state, such as
            // a failed one sent again, goes on with its existing row.
            const qint64 status = ChatSummary::toInt(row->value(QStringLiteral("status")), 0);
            if (status == MessageRecord::storedStatus(MessageStatus::unread)
                || status == MessageRecord::storedStatus(MessageStatus::read)) {
                cleanUp();
                co_return;
            }
        } else {
            QVariantMap outgoing { { QStringLiteral("flag"), QStringLiteral("chat") },
                { QStringLiteral("uuid"), uuid }, { QStringLiteral("data"), toJson(content) },
                { QStringLiteral("type"), type },
                { QStringLiteral("action"), QStringLiteral("send") } };
            // The key is taken out rather than left empty, and the uuid is read back from the map
            // after createMessage.
            if (uuid.isEmpty())
                outgoing.remove(QStringLiteral("uuid"));
            row = co_await m_conversations.createMessage(outgoing, chat);
            uuid = textOf(outgoing.value(QStringLiteral("uuid")));
            // Guards the new uuid too, since a message that came without one could not be entered
            // at the top.
            m_sending.insert(uuid);
        }

        if (!uploadPath.isEmpty()) {
            writes->uploading = true;
            // The content as it is before the upload, without the remote address. A progress write
            // that landed after the final one would therefore erase "url_path".
            const QVariantMap progressContent = content;
            ProgressCallback progress
                = [this, uuid, progressContent, writes](qint64 sent, qint64 total) {
                      if (writes->uploading)
                          detached(storeProgress(*this, writes, uuid, progressContent, sent, total),
                              "im_message", "upload progress not stored");
                  };
            const ResponseMap answer = co_await ChatApi::uploadChatFile(uploadPath, progress);
            // Comes before the answer is looked at, so that neither the final content nor the
            // failure path races with a progress write.
            co_await progressLanded(writes);
            const QVariant data = answer.data();
            const QVariantMap uploaded = data.toMap();
            if (data.metaType().id() != QMetaType::QVariantMap
                || textOf(uploaded.value(QStringLiteral("file"))).isEmpty())
                throw RequestError(QStringLiteral("Upload failed"));
            // Forced, so the full mark is stored however recent the last step was. It works on a
            // copy, so "send" and "total" are absent from the final content written below.
            co_await updateUploadProgress(uuid, content, 100, 100, true);
            const QVariant thumb = uploaded.value(QStringLiteral("thumb_file"));
            // Remembered for a later send of the same message, which can skip the upload while
            // this address still answers.
            content.insert(QStringLiteral("url_path"), uploaded.value(QStringLiteral("file")));
            content.insert(QStringLiteral("url_thumb_file"),
                thumb.isNull() || !thumb.isValid() ? QVariant() : thumb);
            content.remove(QStringLiteral("send"));
            content.remove(QStringLiteral("total"));
            const QString json = toJson(content);
            QVariantMap fields { { QStringLiteral("content"), json } };
            co_await m_store.updateMessageData(uuid, std::move(fields));
            if (MessagingHooks::updateOpenChatMessage)
                MessagingHooks::updateOpenChatMessage(uuid, { { QStringLiteral("data"), json } });
            wire.insert(QStringLiteral("file"), uploaded.value(QStringLiteral("file")));
            if (thumb.isValid() && !thumb.isNull())
                wire.insert(QStringLiteral("thumb_file"), thumb);
        }

        // The recipient comes from the stored row, so a repeated send goes to the conversation the
        // message was first written in.
        QVariantMap outgoing { { QStringLiteral("uuid"), uuid },
            { QStringLiteral("user_id"), textOf(row->value(QStringLiteral("user_id"))) },
            { QStringLiteral("group_id"), textOf(row->value(QStringLiteral("group_id"))) },
            { QStringLiteral("data"), toJson(wire) }, { QStringLiteral("type"), type },
            { QStringLiteral("action"), QStringLiteral("send") } };
        co_await m_outgoing.send(std::move(outgoing), chat);
        // Only after the queue has taken the message, so the guard covers that wait as well.
        cleanUp();
        co_return;
    } catch (const std::exception &e) {
        // Kept so that the caller gets the same exception after the waits below.
        error = std::current_exception();
        what = QString::fromUtf8(e.what());
    }
    // Only failures get here; a coroutine cannot wait inside a handler.
    co_await progressLanded(writes);
    // Follows progressLanded, since a later progress callback would enter the uuid in
    // UploadProgress again, and precedes storing the failure, so a retry made meanwhile is not
    // turned away.
    cleanUp();
    qWarning("[im_message] file message not sent: %s", qPrintable(what));
    // Without a uuid the failure came before a row was made, and there is nothing to mark.
    if (!uuid.isEmpty())
        co_await failed(m_responses, uuid);
    std::rethrow_exception(error);
}

// Gives the content to forward as JSON. Own messages, which have no send_user_id, and types
// without media go out unchanged, as does content that is not a JSON object.
QString FileMessages::forwardData(const QVariantMap &message)
{
    const QString data = textOf(message.value(QStringLiteral("data")));
    const MessageType type
        = MessageRecord::typeFromString(textOf(message.value(QStringLiteral("type"))));
    const bool received = !textOf(message.value(QStringLiteral("send_user_id"))).isEmpty();
    if (!MessageRecord::isMediaType(type) || !received)
        return data;
    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8());
    if (!doc.isObject())
        return data;
    QVariantMap content = doc.object().toVariantMap();
    // The peer chose these paths: only remote ones, or our own downloaded copy, may go out.
    const QString file = textOf(content.value(QStringLiteral("file")));
    QString remote;
    // The first web address wins, in this order: with a local path in "file", nothing in
    // "file_url" and an address in "url_path", the last becomes the new "file".
    for (const char *key : { "file", "file_url", "url_path" }) {
        const QString candidate = textOf(content.value(QLatin1String(key)));
        if (Global::isUrl(candidate)) {
            remote = candidate;
            break;
        }
    }
    // A remote address is preferred even when a downloaded copy exists. With neither, "file" is
    // dropped, and sendFileMsg refuses such content as a missing file.
    if (!remote.isEmpty())
        content.insert(QStringLiteral("file"), remote);
    else if (!ClientFolders::contains(file))
        content.remove(QStringLiteral("file"));
    const QString thumb = textOf(content.value(QStringLiteral("thumb_file")));
    if (!thumb.isEmpty() && !Global::isUrl(thumb))
        content.remove(QStringLiteral("thumb_file"));
    // "url_path" has to go, or sendFileMsg would try it before the "file" chosen above and replace
    // the thumbnail with "url_thumb_file". The progress fields describe the earlier transfer, not
    // the new message.
    for (const char *key :
        { "url_path", "url_thumb_file", "send", "total", "received", "downloading", "file_url" })
        content.remove(QLatin1String(key));
    return toJson(content);
}
