/*
 * Stores an own message, by default saves its frame in the fail queue, and only then gives the
 * frame to the socket, so a frame lost on the way can be sent again. The resend check, started by
 * a timer, walks that queue from a cursor and then takes up messages that have stayed in the
 * sending status too long. Those go through sendMessage, which passes media to the file sender and
 * the rest back to send. The running flag and the cursor are shared by the checks and reset by
 * dispose.
 */
#include "messaging/outgoing_queue.h"

#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "messaging/db/im_db.h"
#include "messaging/messaging_hooks.h"
#include "messaging/messaging_settings.h"
#include "messaging/model/fail_message_model.h"
#include "messaging/model/message_model.h"
#include "messaging/socket/frame_json.h"
#include "messaging/variant_text.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <sqlite3.h>

namespace {

using VariantText::textOf;

} // namespace

OutgoingQueue::OutgoingQueue(
    MessagingStore &store, Conversations &conversations, MessageSocket &socket, SendFile sendFile)
    : m_store(store)
    , m_conversations(conversations)
    , m_socket(socket)
    , m_sendFile(std::move(sendFile))
{
}

QTimer &OutgoingQueue::resendTimer()
{
    if (!m_resendTimer) {
        m_resendTimer = new QTimer();
        // The task is dropped here, as nobody waits for a tick; checkTimeoutMessage catches and
        // logs the standard exceptions of its own work.
        QObject::connect(m_resendTimer, &QTimer::timeout, [this] { checkTimeoutMessage(); });
    }
    return *m_resendTimer;
}

void OutgoingQueue::restartResendCheck()
{
    // The interval counts anew from this call, and the first check does not wait for it to pass.
    resendTimer().stop();
    detached(checkTimeoutMessage(), "im_message", "resend check");
    resendTimer().start(MessagingSettings::resendIntervalMs);
}

void OutgoingQueue::dispose()
{
    resendTimer().stop();
    m_resendRunning = false;
    // The next check starts from the head of the queue instead of after an id reached in the ended
    // session.
    m_resendCursor = 0;
}

// Picks the key list by action: "read" gives action, uuid, user_id, group_id in that order. The
// same function serves the live frame, the queued JSON and the frame rebuilt from it, so all three
// keep one layout.
FrameFields OutgoingQueue::chatFrameFields(const QVariantMap &m)
{
    const QString action = textOf(m.value(QStringLiteral("action")));
    static const QStringList received { QStringLiteral("action"), QStringLiteral("uuid"),
        QStringLiteral("type") };
    static const QStringList read { QStringLiteral("action"), QStringLiteral("uuid"),
        QStringLiteral("user_id"), QStringLiteral("group_id") };
    static const QStringList chatWide { QStringLiteral("action"), QStringLiteral("user_id"),
        QStringLiteral("group_id"), QStringLiteral("uuid") };
    static const QStringList messageOrder { QStringLiteral("type"), QStringLiteral("data"),
        QStringLiteral("action"), QStringLiteral("uuid"), QStringLiteral("user_id"),
        QStringLiteral("group_id"), QStringLiteral("flag") };
    if (action == QLatin1String("received"))
        return FrameJson::ordered(m, received);
    if (action == QLatin1String("read"))
        return FrameJson::ordered(m, read);
    if (action == QLatin1String("chat-read") || action == QLatin1String("recall"))
        return FrameJson::ordered(m, chatWide);
    // Also taken by "send" and by a message with no action.
    return FrameJson::ordered(m, messageOrder);
}

QCoro::Task<> OutgoingQueue::send(QVariantMap message, QVariantMap chat, CustomerSend customerSend)
{
    // Leaves before anything is stored or queued, so such a message is not picked up later.
    if (MessagingStore::sessionUserId().isEmpty()) {
        qInfo("[im_message] nobody is signed in: message not sent");
        co_return;
    }
    // A call gets no message row of its own here and goes straight to the sending step.
    const bool isCall = textOf(message.value(QStringLiteral("type"))) == QLatin1String("call");
    if (!isCall) {
        bool created = true;
        bool failedHard = false;
        QString error;
        try {
            co_await ImDb::open();
            const QString uuid = textOf(message.value(QStringLiteral("uuid")));
            std::optional<DbRow> row;
            // A known uuid means a repeated send: the row is set back to sending instead of being
            // inserted again. Without a uuid the message is handled as new.
            if (!uuid.isEmpty())
                row = co_await m_store.messages().rawByUuid(uuid);
            if (row) {
                co_await m_store.updateMessageData(
                    uuid, dbFields("status", MessageRecord::storedStatus(MessageStatus::sending)));
                if (MessagingHooks::updateOpenChatMessage)
                    MessagingHooks::updateOpenChatMessage(uuid,
                        { { QStringLiteral("status"),
                            QVariant::fromValue(MessageStatus::sending) } });
            } else {
                try {
                    co_await m_conversations.createMessage(message, chat);
                } catch (const DbError &e) {
                    // Two sends of one new message: the second finds the uuid taken and ends.
                    if (e.code() != SQLITE_CONSTRAINT)
                        throw;
                    created = false;
                }
            }
        } catch (const std::exception &e) {
            failedHard = true;
            error = QString::fromUtf8(e.what());
        }
        if (failedHard) {
            UI::dialog(lg(QStringLiteral("Message creation failed")));
            qWarning("============消息创建失败===================== %s", qPrintable(error));
            co_return;
        }
        if (!created)
            co_return;
    }
    // co_await is not allowed inside a catch handler, so the failure is noted here and the status
    // is written after the block.
    QString sendError;
    bool sendFailed = false;
    try {
        // The caller's own road replaces the queue as well as the socket: no fail_message row is
        // written for it. An exception from it marks the message as failed just like one from the
        // socket.
        if (customerSend)
            customerSend(message);
        else
            co_await sendSocketMessage(message);
    } catch (const std::exception &e) {
        sendFailed = true;
        sendError = QString::fromUtf8(e.what());
    }
    if (!sendFailed)
        co_return;
    qWarning("=============================发送聊天消息出错======================== %s",
        qPrintable(sendError));
    // Only the message status changes. A queue row saved before the socket failed stays, so the
    // resend check can still send that frame.
    try {
        co_await m_store.updateMessageData(textOf(message.value(QStringLiteral("uuid"))),
            dbFields("status", MessageRecord::storedStatus(MessageStatus::error)));
    } catch (const std::exception &e) {
        qWarning("[im_message] failed status not stored: %s", e.what());
    }
}

QCoro::Task<> OutgoingQueue::sendSocketMessage(QVariantMap message, bool saveFailTask)
{
    // Saved before sending: if the socket throws or the process ends in between, the frame is
    // already queued. With saveFailTask off the frame is sent without touching the queue.
    if (saveFailTask)
        co_await saveFailMessage(message);
    const SocketMessage frame(
        QStringLiteral("chat"), QVariant::fromValue(chatFrameFields(message)));
    co_await m_socket.send(frame);
}

QCoro::Task<> OutgoingQueue::saveFailMessage(QVariantMap message)
{
    const bool open = co_await MessagingStore::openSessionStore();
    // Without a store the frame is not queued, yet sendSocketMessage still goes on to send it.
    if (!open)
        co_return;
    const QString uuid = textOf(message.value(QStringLiteral("uuid")));
    const QString json
        = QString::fromUtf8(FrameJson::write(QVariant::fromValue(chatFrameFields(message))));
    co_await m_store.fails().store(uuid, json, MessageRecord::now());
}

QCoro::Task<qint64> OutgoingQueue::deleteFailMessage(QString uuid)
{
    const bool open = co_await MessagingStore::openSessionStore();
    if (!open)
        co_return 0;
    const std::optional<qint64> n = co_await m_store.fails().deleteByUuid(uuid);
    // 0 stands for no store, no result from the database and no matching row alike.
    co_return n.value_or(0);
}

QCoro::Task<> OutgoingQueue::checkTimeoutMessage()
{
    // Nothing suspends between this test and setting the flag, so two checks started on one thread
    // cannot both pass it.
    if (m_resendRunning || !m_socket.isOpen() || MessagingStore::sessionUserId().isEmpty())
        co_return;
    m_resendRunning = true;
    QString error;
    try {
        co_await ImDb::open();
        const DbRows queued = co_await m_store.fails().resendWindow(
            m_resendCursor, MessagingSettings::resendWindow);
        for (const DbRow &row : queued) {
            const QVariant id = row.value(QStringLiteral("id"));
            QJsonParseError parse;
            const QJsonDocument doc = QJsonDocument::fromJson(
                textOf(row.value(QStringLiteral("message"))).toUtf8(), &parse);
            if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
                qWarning(
                    "[im_message] 待发送消息无法解析，已删除 (id %s)", qPrintable(id.toString()));
                // Text that does not parse would fail on every pass, so the row is removed and the
                // loop goes on with the next one.
                co_await m_store.fails().deleteById(id);
                continue;
            }
            const SocketMessage frame(QStringLiteral("chat"),
                QVariant::fromValue(chatFrameFields(doc.object().toVariantMap())));
            co_await m_socket.send(frame);
            // Moves only after the send has returned. If rows 7 and 8 go out and 9 throws, the
            // cursor stays at 8. Sent rows are not deleted here; that is left to
            // deleteFailMessage.
            m_resendCursor = id.toLongLong();
        }
        // The clock the rows' created_at were stamped by.
        const QString cutoff = QDateTime::fromMSecsSinceEpoch(MessageRecord::nowMSecs())
                                   .addSecs(-MessagingSettings::stuckMessageAgeSecs)
                                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Reached only when no queue send threw; otherwise the stuck messages wait for a later
        // check.
        const DbRows stuck
            = co_await m_store.messages().stuckSending(cutoff, MessagingSettings::resendWindow);
        for (const DbRow &row : stuck)
            co_await sendMessage(row);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        // The text doubles as the failure flag, so an empty one would leave the failure unlogged.
        if (error.isEmpty())
            error = QStringLiteral("error");
    }
    if (!error.isEmpty())
        qWarning("发送失败任务出错 %s", qPrintable(error));
    // Also reached after a caught failure; left set, the flag would turn later checks away until
    // dispose.
    m_resendRunning = false;
}

QCoro::Task<> OutgoingQueue::sendMessage(QVariantMap row)
{
    const QString type = textOf(row.value(QStringLiteral("msg_type")));
    if (MessageRecord::isMediaType(MessageRecord::typeFromString(type))) {
        co_await m_sendFile(std::move(row));
        co_return;
    }
    // Turns table columns into frame keys: msg_type becomes type and content becomes data. No chat
    // is passed, since send finds the stored uuid and creates nothing.
    co_await send(dbFields("flag", QStringLiteral("chat"), "uuid",
        row.value(QStringLiteral("uuid")), "user_id", textOf(row.value(QStringLiteral("user_id"))),
        "group_id", textOf(row.value(QStringLiteral("group_id"))), "data",
        textOf(row.value(QStringLiteral("content"))), "type", type, "action",
        QStringLiteral("send")));
}

QCoro::Task<> OutgoingQueue::reSendMessage(QVariantMap message)
{
    const bool open = co_await MessagingStore::openSessionStore();
    if (!open)
        co_return;
    // Only the uuid is taken from the caller; the content comes from the stored row. An unknown
    // uuid sends nothing.
    const std::optional<DbRow> row
        = co_await m_store.messages().rawByUuid(textOf(message.value(QStringLiteral("uuid"))));
    // Detached, so the caller does not wait for an upload or a send to end.
    if (row)
        detached(sendMessage(*row), "im_message", "resend");
}

bool OutgoingQueue::isResendTimerActive()
{
    // Makes the timer if there is none yet, which then reads as inactive.
    return resendTimer().isActive();
}
