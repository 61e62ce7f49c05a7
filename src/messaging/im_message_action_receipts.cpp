// Receipts, recall, local deletion and clearing of messages, forwarding, and the message queries
// of the open chats.
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "messaging/chat_logic.h"
#include "messaging/chat_read_request.h"
#include "messaging/chat_summary.h"
#include "messaging/client_folders.h"
#include "messaging/im_message_action.h"
#include "messaging/message_removal.h"
#include "messaging/messaging_hooks.h"
#include "messaging/model/chat_model.h"
#include "messaging/model/message_model.h"
#include "messaging/variant_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using VariantText::textOf;

namespace {

// Marks messages and chats read in the session's store and sends the receipts over the socket,
// requests recalls, clears or deletes chats with their local files, and reads stored messages for
// the open chats. Methods that need the store open it first and end early, with an empty result
// where they return one, if it does not open. sendReadMsg, chatRead and cleanChat change the
// stored rows, then drop the chat's chatData entry and schedule a list refresh, so the published
// list follows the database.
QVariantMap seenFields()
{
    return { { QStringLiteral("count"), 0 }, { QStringLiteral("unread"), 0 },
        { QStringLiteral("refreshed_at"), MessageRecord::now() } };
}

QVariantList toList(const DbRows &rows)
{
    QVariantList out;
    out.reserve(rows.size());
    for (const DbRow &r : rows)
        out.append(r);
    return out;
}

// The message is taken by value, so the coroutine keeps its own copy however long the send waits;
// sendChatRead and removeFile do the same with their arguments.
QCoro::Task<> sendOneReadReceipt(QVariantMap message)
{
    co_await ImMessageAction::sendReadReceipt(std::move(message));
}

QCoro::Task<> sendChatRead(QVariantMap chat)
{
    co_await ImMessageAction::sendChatReadReceipt(std::move(chat));
}

QCoro::Task<> removeFile(QString file)
{
    co_await ImMessageAction::deleteFile(std::move(file));
}

} // namespace

// Works from the inside out: the message row first, then the open view, then the chat's counters,
// and the receipt last, so a failed send still leaves the message read on this device.
QCoro::Task<> ImMessageAction::sendReadMsg(QVariantMap message)
{
    if (ChatSummary::storedStatus(message.value(QStringLiteral("status")), -1)
        != MessageRecord::storedStatus(MessageStatus::unread))
        co_return;
    const bool open = co_await openSessionStore();
    if (!open)
        co_return;
    const QString uuid = textOf(message.value(QStringLiteral("uuid")));
    // Only the call that moves the row sends: two views reporting one message send one receipt.
    const std::optional<qint64> changed
        = co_await ImMessageAction::message().markReadIfUnread(uuid);
    if (changed.value_or(0) == 0)
        co_return;
    // The open view gets the enum value itself, while the chat row below takes the number from
    // storedStatus.
    if (MessagingHooks::updateOpenChatMessage)
        MessagingHooks::updateOpenChatMessage(
            uuid, { { QStringLiteral("status"), QVariant::fromValue(MessageStatus::read) } });
    const QString key = ChatLogic::getUUID(message);
    const std::optional<DbRow> chat = co_await model().rawByUuid(key);
    if (chat) {
        // The count drops by one but not below zero, and unread stays set while something is left:
        // a count of 3 becomes 2 with unread 1, a count of 1 becomes 0 with unread 0, and 0 stays
        // 0.
        const qint64 old = ChatSummary::toInt(chat->value(QStringLiteral("count")), 0);
        QVariantMap fields { { QStringLiteral("count"), old < 1 ? 0 : old - 1 },
            { QStringLiteral("unread"), old > 1 ? 1 : 0 } };
        // The chat row carries the status of its last message, and equal times are what identify
        // it here; reading an older message changes only the counters.
        if (textOf(chat->value(QStringLiteral("time")))
            == textOf(message.value(QStringLiteral("time"))))
            fields.insert(
                QStringLiteral("status"), MessageRecord::storedStatus(MessageStatus::read));
        co_await model().updateByUuid(key, fields);
        // The cached copy still holds the old count; the next list load fills it again.
        chatData().remove(key);
    }
    // Asked for before the receipt goes out, so a closed socket does not leave the list stale.
    scheduleChatListRefresh(localEditRefreshDelayMs);
    co_await sendReadReceipt(message);
}

QCoro::Task<> ImMessageAction::sendReadReceipt(QVariantMap message)
{
    co_await sendSocketMessage(ChatReadRequest::readReceipt(message));
}

QCoro::Task<> ImMessageAction::chatRead(QString chatKey)
{
    const bool open = co_await openSessionStore();
    if (!open)
        co_return;
    const std::optional<DbRow> chat = co_await model().rawByUuid(chatKey);
    if (!chat)
        co_return;
    const MessageModel::ChatWhere where = MessageModel::chatWhere(*chat);
    // Read before markChatRead: afterwards these rows are no longer unread, and nothing would tell
    // which messages still need a receipt.
    const DbRows messages = co_await message().unreadReceived(where);
    co_await message().markChatRead(where);
    co_await model().clearUnread(chatKey);
    chatData().remove(chatKey);
    co_await detached(sendChatRead(*chat), "im_message", "chat-read receipt not sent");
    // One receipt per message, each awaited before the next, after the chat-wide one.
    for (const DbRow &m : messages)
        co_await detached(sendOneReadReceipt(m), "im_message", "read receipt not sent");
    scheduleChatListRefresh(localEditRefreshDelayMs);
}

QCoro::Task<> ImMessageAction::sendChatReadReceipt(QVariantMap chat)
{
    // A chat for which build gives no frame sends nothing and raises no error.
    const std::optional<QVariantMap> frame = ChatReadRequest::build(chat);
    if (frame)
        co_await sendSocketMessage(*frame);
}

// Only the request goes out here; the stored message is left as it is. A std::exception from the
// send ends in the log and does not reach the caller.
QCoro::Task<> ImMessageAction::reCallMessage(QString uuid, QString groupId, QString userId)
{
    try {
        QVariantMap frame { { QStringLiteral("action"), QStringLiteral("recall") },
            { QStringLiteral("user_id"), userId }, { QStringLiteral("group_id"), groupId },
            { QStringLiteral("uuid"), uuid } };
        co_await sendSocketMessage(std::move(frame));
    } catch (const std::exception &e) {
        // Queued: the resend check sends it again once the socket is back.
        qWarning("[im_message] recall request not sent now: %s", e.what());
    }
}

QCoro::Task<> ImMessageAction::deleteFile(QString file)
{
    MessageRemoval::removeOwnFile(file);
    co_return;
}

// With deleteChat the chat's row goes too; without it the row stays with an emptied summary, so
// the chat remains in the list. The messages are deleted in both cases.
QCoro::Task<> ImMessageAction::cleanChat(
    QString chatKey, bool deleteChat, QString groupId, QString userId)
{
    // At once: a history page on its way must not bring the chat back.
    if (!chatKey.isEmpty())
        noteChatCleared(chatKey);
    const bool open = co_await openSessionStore();
    if (!open)
        co_return;
    const std::optional<DbRow> chat = co_await model().rawFor(chatKey, groupId, userId);
    if (!chat)
        co_return;
    const MessageModel::ChatWhere where = MessageModel::chatWhere(*chat);
    const QString key = textOf(chat->value(QStringLiteral("uuid")));
    // The row may be found by group or user id under a key other than the one passed in, for
    // instance when chatKey is empty. A history page compares the clear count of its own chat's
    // key, so that count has to move as well.
    if (key != chatKey)
        noteChatCleared(key);

    // Read while the message rows still exist; after deleteOf their content, and with it the file
    // paths, is gone.
    const DbRows files = co_await message().mediaOf(where);
    for (const DbRow &m : files) {
        // Content that does not decode names no file; it never stops the clearing.
        const QJsonDocument doc
            = QJsonDocument::fromJson(textOf(m.value(QStringLiteral("data"))).toUtf8());
        if (!doc.isObject())
            continue;
        const QJsonObject content = doc.object();
        for (const char *name : { "file", "thumb_file" }) {
            const QString path = content.value(QLatin1String(name)).toString();
            // A remote path names no file on this device. The removal is not awaited, so the
            // clearing does not wait for the disk.
            if (!path.isEmpty() && !MessageRemoval::isRemote(path))
                detached(removeFile(path), "im_message",
                    qstrcmp(name, "file") == 0
                        ? "==============message_action cleanChat:文件删除失败1"
                        : "==============message_action cleanChat:文件删除失败2");
        }
    }
    // The uuids must be collected before deleteOf removes the rows. Remembering them lets
    // saveOfflineMessages leave these messages out when a later history page brings them again.
    co_await MessageModel::rememberDeleted(co_await message().uuidsOf(where));
    co_await message().deleteOf(where);
    if (deleteChat)
        co_await model().deleteByUuid(key);
    else
        co_await model().updateByUuid(key, ChatModel::emptySummaryFields());
    chatData().remove(key);
    scheduleChatListRefresh(localEditRefreshDelayMs);
}

QCoro::Task<> ImMessageAction::deleteChat(QString chatKey)
{
    co_await cleanChat(std::move(chatKey), true);
}

namespace {
ImMessageAction::ForwardPicker &forwardPicker()
{
    // One picker for the whole process, created on first use; setForwardPicker replaces it.
    static ImMessageAction::ForwardPicker picker;
    return picker;
}
} // namespace

void ImMessageAction::setForwardPicker(ForwardPicker picker)
{
    forwardPicker() = std::move(picker);
}

QCoro::Task<> ImMessageAction::forward(QVariantMap message)
{
    // Until a picker is set, forwarding does nothing and reports nothing.
    if (forwardPicker())
        co_await forwardPicker()(std::move(message));
}

// The loaded list must run from newest to oldest, since its last entry is the point to page back
// from. With an empty list the reference time is empty and the id 0.
QCoro::Task<QVariantList> ImMessageAction::queryMessageList(
    QVariantMap chat, QVariantList loaded, int limit)
{
    const MessageModel::ChatWhere where = MessageModel::chatWhere(chat);
    if (!where.valid())
        co_return QVariantList();
    const bool open = co_await openSessionStore();
    if (!open)
        co_return QVariantList();
    const QVariantMap oldest = loaded.isEmpty() ? QVariantMap() : loaded.last().toMap();
    const qint64 refId = ChatSummary::toInt(oldest.value(QStringLiteral("id")), 0);
    const QString refTime = textOf(oldest.value(QStringLiteral("time")));
    // Several messages can share one time, so the time alone does not separate shown from unshown
    // ones. With loaded times 10:02, 10:01 and 10:01, the reference is 10:01 and the uuids of the
    // last two are handed to olderThan.
    QStringList shownAtRefTime;
    if (!refTime.isEmpty()) {
        for (const QVariant &m : std::as_const(loaded)) {
            const QVariantMap row = m.toMap();
            if (textOf(row.value(QStringLiteral("time"))) == refTime)
                shownAtRefTime.append(textOf(row.value(QStringLiteral("uuid"))));
        }
    }
    const DbRows rows
        = co_await message().olderThan(where, refTime, refId, limit, std::move(shownAtRefTime));
    // Zeroes the chat's counters without holding up the page, and does so even when no older rows
    // were found.
    detached(updateChatData(ChatLogic::getUUID(chat), seenFields()), "im_message",
        "chat not marked seen");
    co_return toList(rows);
}

// A result of 0 stands both for a chat without messages and for a store that did not open.
QCoro::Task<qint64> ImMessageAction::getMessageCount(QVariantMap chat)
{
    const MessageModel::ChatWhere where = MessageModel::chatWhere(chat);
    const bool open = co_await openSessionStore();
    if (!open)
        co_return 0;
    co_return co_await message().countOf(where);
}

QCoro::Task<QVariantList> ImMessageAction::queryMessageFileList(QVariantMap chat, QStringList types)
{
    const MessageModel::ChatWhere where = MessageModel::chatWhere(chat);
    const bool open = co_await openSessionStore();
    if (!open)
        co_return QVariantList();
    const DbRows rows = co_await message().ofTypes(where, std::move(types));
    co_return toList(rows);
}
