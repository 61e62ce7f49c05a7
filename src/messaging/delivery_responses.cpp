#include "messaging/delivery_responses.h"

#include "foundation/detached_task.h"
#include "messaging/chat_logic.h"
#include "messaging/chat_summary.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/incoming_pipeline.h"
#include "messaging/messaging_hooks.h"
#include "messaging/model/chat_model.h"
#include "messaging/model/message_model.h"
#include "messaging/outgoing_queue.h"
#include "messaging/variant_text.h"

namespace {

using VariantText::textOf;

QCoro::Task<> dropQueueRow(QString uuid)
{
    co_await OutgoingQueue::deleteFailMessage(std::move(uuid));
}

} // namespace

std::optional<int> DeliveryResponses::responseStatus(const QString &kind, int current)
{
    const int read = MessageRecord::storedStatus(MessageStatus::read);
    const int delivered = MessageRecord::storedStatus(MessageStatus::unread);
    if (kind == QLatin1String("send"))
        return current == read ? std::nullopt : std::optional<int>(delivered);
    if (kind == QLatin1String("read"))
        return read;
    if (kind == QLatin1String("fail"))
        return MessageRecord::storedStatus(MessageStatus::error);
    if (current == delivered || current == read)
        return std::nullopt;
    return MessageRecord::storedStatus(MessageStatus::sending);
}

QCoro::Task<> DeliveryResponses::doResponse(QVariantMap response)
{
    const bool open = co_await ImMessageAction::openSessionStore();
    if (!open)
        co_return;
    const QString kind = textOf(response.value(QStringLiteral("data")));
    const QString uuid = textOf(response.value(QStringLiteral("uuid")));
    if (kind == QLatin1String("fail") && IncomingPipeline::callListener().sendFailed
        && IncomingPipeline::callListener().sendFailed(uuid))
        co_return;
    if (kind == QLatin1String("recall")) {
        IncomingPipeline::recalledMessageIds().insert(uuid);
        co_await ImMessageAction::deleteMessage(uuid);
        co_return;
    }
    if (kind == QLatin1String("chat-arrived")) {
        detached(dropQueueRow(uuid), "im_message", "queue row not removed");
        co_return;
    }
    if (kind == QLatin1String("chat-read")) {
        co_await applyConversationRead(response);
        co_return;
    }
    const std::optional<DbRow> row = co_await ImMessageAction::message().rawByUuid(uuid);
    if (!row)
        co_return;
    if (kind == QLatin1String("read"))
        co_await sendReceived(uuid, textOf(response.value(QStringLiteral("type"))));
    const int current = int(ChatSummary::toInt(row->value(QStringLiteral("status")), 0));
    const std::optional<int> next = responseStatus(kind, current);
    if (!next || *next == current)
        co_return;
    const QString key = ChatLogic::getUUID(*row);
    const std::optional<DbRow> summary = co_await ImMessageAction::model().rawByUuid(key);
    co_await ImMessageAction::updateMessageData(uuid, dbFields("status", *next));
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
    if (summary && same("time") && same("send_user_id")) {
        co_await ImMessageAction::model().updateByUuid(key, dbFields("status", *next));
        ImMessageAction::chatData().remove(key);
    }
    ImMessageAction::scheduleChatListRefresh(ImMessageAction::localEditRefreshDelayMs);
}

QCoro::Task<> DeliveryResponses::sendReceived(QString uuid, QString type)
{
    if (uuid.isEmpty() || type.isEmpty() || type == QLatin1String("error"))
        co_return;
    try {
        co_await OutgoingQueue::sendSocketMessage(
            dbFields("action", QStringLiteral("received"), "uuid", uuid, "type", type), false);
    } catch (...) {
        // Not retried: the server sends the frame again.
    }
}

QCoro::Task<> DeliveryResponses::applyConversationRead(QVariantMap response)
{
    const bool open = co_await ImMessageAction::openSessionStore();
    if (!open)
        co_return;
    QVariantMap chat { { QStringLiteral("group_id"),
                           textOf(response.value(QStringLiteral("group_id"))) },
        { QStringLiteral("user_id"), textOf(response.value(QStringLiteral("user_id"))) } };
    const QString key = ChatLogic::getUUID(chat);
    const std::optional<DbRow> row = co_await ImMessageAction::model().rawByUuid(key);
    if (!row)
        co_return;
    co_await ImMessageAction::message().markChatRead(MessageModel::chatWhere(*row));
    co_await ImMessageAction::model().clearUnread(key);
    // The next batch reads the summary as it is now stored.
    ImMessageAction::chatData().remove(key);
    ImMessageAction::scheduleChatListRefresh(ImMessageAction::localEditRefreshDelayMs);
}
