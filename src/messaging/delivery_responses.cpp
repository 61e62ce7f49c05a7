/*
 * Turns the service's answers about messages into stored state. An answer enters at doResponse,
 * which handles a few kinds completely and leaves the others to responseStatus, whose result is
 * written to the message row, shown in the open chat and copied to the chat summary when that
 * shows the same message. A conversation read elsewhere is applied as a whole by
 * applyConversationRead. Both paths drop the cached summary only after the stored one has changed,
 * then schedule a refresh of the chat list.
 */
#include "messaging/delivery_responses.h"

#include "foundation/detached_task.h"
#include "messaging/chat_logic.h"
#include "messaging/chat_summary.h"
#include "messaging/db/im_db.h"
#include "messaging/messaging_hooks.h"
#include "messaging/messaging_settings.h"
#include "messaging/model/chat_model.h"
#include "messaging/model/message_model.h"
#include "messaging/variant_text.h"

namespace {

using VariantText::textOf;

// doResponse returns without waiting for this, so the coroutine owns its uuid; the queue is held
// by reference and must outlive the task.
QCoro::Task<> dropQueueRow(OutgoingQueue &outgoing, QString uuid)
{
    co_await outgoing.deleteFailMessage(std::move(uuid));
}

} // namespace

DeliveryResponses::DeliveryResponses(MessagingStore &store, Conversations &conversations,
    IncomingPipeline &incoming, OutgoingQueue &outgoing, MessageRemoval &removal)
    : m_store(store)
    , m_conversations(conversations)
    , m_incoming(incoming)
    , m_outgoing(outgoing)
    , m_removal(removal)
{
}

// Gives the status to store, or nullopt to leave the message as it is. "read" and "fail" apply
// whatever the current state.
std::optional<int> DeliveryResponses::responseStatus(const QString &kind, int current)
{
    const int read = MessageRecord::storedStatus(MessageStatus::read);
    const int delivered = MessageRecord::storedStatus(MessageStatus::unread);
    // Answers can arrive out of order: a "send" that comes after "read" must not take the message
    // back to delivered.
    if (kind == QLatin1String("send"))
        return current == read ? std::nullopt : std::optional<int>(delivered);
    if (kind == QLatin1String("read"))
        return read;
    if (kind == QLatin1String("fail"))
        return MessageRecord::storedStatus(MessageStatus::error);
    // An unknown kind puts a message back to sending, unless it was already delivered or read.
    if (current == delivered || current == read)
        return std::nullopt;
    return MessageRecord::storedStatus(MessageStatus::sending);
}

QCoro::Task<> DeliveryResponses::doResponse(QVariantMap response)
{
    const bool open = co_await MessagingStore::openSessionStore();
    if (!open)
        co_return;
    const QString kind = textOf(response.value(QStringLiteral("data")));
    const QString uuid = textOf(response.value(QStringLiteral("uuid")));
    // A call listener that returns true has taken the failure as its own, and no message row is
    // touched.
    if (kind == QLatin1String("fail") && m_incoming.callListener().sendFailed
        && m_incoming.callListener().sendFailed(uuid))
        co_return;
    if (kind == QLatin1String("recall")) {
        // Noted before the first wait, so code that runs while the delete is under way already
        // finds the id.
        m_incoming.recalledMessageIds().insert(uuid);
        co_await m_removal.deleteMessage(uuid);
        co_return;
    }
    if (kind == QLatin1String("chat-arrived")) {
        detached(dropQueueRow(m_outgoing, uuid), "im_message", "queue row not removed");
        co_return;
    }
    if (kind == QLatin1String("chat-read")) {
        co_await applyConversationRead(response);
        co_return;
    }
    const std::optional<DbRow> row = co_await m_store.messages().rawByUuid(uuid);
    if (!row)
        co_return;
    // Comes before the status check, so a repeated "read" for a message already stored as read is
    // acknowledged too.
    if (kind == QLatin1String("read"))
        co_await sendReceived(uuid, textOf(response.value(QStringLiteral("type"))));
    const int current = int(ChatSummary::toInt(row->value(QStringLiteral("status")), 0));
    const std::optional<int> next = responseStatus(kind, current);
    if (!next || *next == current)
        co_return;
    const QString key = ChatLogic::getUUID(*row);
    const std::optional<DbRow> summary = co_await m_store.chats().rawByUuid(key);
    co_await m_store.updateMessageData(uuid, dbFields("status", *next));
    if (MessagingHooks::updateOpenChatMessage)
        MessagingHooks::updateOpenChatMessage(uuid,
            { { QStringLiteral("status"),
                QVariant::fromValue(MessageRecord::statusFromStored(*next)) } });
    // The summary follows when it shows this message: of the same second it may show the peer's.
    // (The content is not compared: a file's stored content changes as its upload ends.)
    const auto same = [&](const char *field) {
        const QLatin1String k(field);
        return textOf(summary->value(k)) == textOf(row->value(k));
    };
    // The test of `summary` must stay first, as `same` dereferences it. If the peer wrote in the
    // same second, time matches but send_user_id differs, and the summary keeps the peer's status.
    if (summary && same("time") && same("send_user_id")) {
        co_await m_store.chats().updateByUuid(key, dbFields("status", *next));
        m_conversations.chatData().remove(key);
    }
    Conversations::scheduleChatListRefresh(MessagingSettings::localEditRefreshDelayMs);
}

// Acknowledges a frame to the service. No exception leaves it, so a failed acknowledgement does
// not keep doResponse from storing the status.
QCoro::Task<> DeliveryResponses::sendReceived(QString uuid, QString type)
{
    if (uuid.isEmpty() || type.isEmpty() || type == QLatin1String("error"))
        co_return;
    try {
        co_await m_outgoing.sendSocketMessage(
            dbFields("action", QStringLiteral("received"), "uuid", uuid, "type", type), false);
    } catch (...) {
        // Not retried: the server sends the frame again.
    }
}

QCoro::Task<> DeliveryResponses::applyConversationRead(QVariantMap response)
{
    const bool open = co_await MessagingStore::openSessionStore();
    if (!open)
        co_return;
    // Holds just the two ids that the conversation key is made from; the where clause below is
    // built from the stored row.
    QVariantMap chat { { QStringLiteral("group_id"),
                           textOf(response.value(QStringLiteral("group_id"))) },
        { QStringLiteral("user_id"), textOf(response.value(QStringLiteral("user_id"))) } };
    const QString key = ChatLogic::getUUID(chat);
    const std::optional<DbRow> row = co_await m_store.chats().rawByUuid(key);
    if (!row)
        co_return;
    co_await m_store.messages().markChatRead(MessageModel::chatWhere(*row));
    co_await m_store.chats().clearUnread(key);
    // The next batch reads the summary as it is now stored.
    m_conversations.chatData().remove(key);
    Conversations::scheduleChatListRefresh(MessagingSettings::localEditRefreshDelayMs);
}
