/*
 * Writes messages and chat rows to the store and keeps copies of chat summaries in memory by chat
 * key. A new message first finds or makes its chat, then is stored, and only then moves the
 * summary in the store and in memory. The other writes to a chat's row drop its copy instead, so
 * that the next lookup reads the store. The chat list hears of changes through hooks, which are
 * skipped when unset.
 */
#include "messaging/conversations.h"

#include "messaging/chat_logic.h"
#include "messaging/chat_summary.h"
#include "messaging/db/im_db.h"
#include "messaging/messaging_hooks.h"
#include "messaging/messaging_settings.h"
#include "messaging/variant_text.h"

#include <QUuid>

using VariantText::textOf;

// Only a reference is kept, so the store must outlive this object.
Conversations::Conversations(MessagingStore &store)
    : m_store(store)
{
}

QCoro::Task<QVariantMap> Conversations::createMessage(
    QVariantMap &message, QVariantMap chat, MessageStatus status)
{
    co_await ImDb::open();
    std::optional<QVariantMap> conversation;
    if (!chat.isEmpty()) {
        // Also fills missing ids in `chat` with "", which the loop below copies. When no chat can
        // be found or made, the message is still stored, without a summary.
        conversation = co_await getChat(chat);
        for (const char *key : { "user_id", "group_id" }) {
            const QLatin1String k(key);
            if (!message.contains(k) || message.value(k).isNull())
                message.insert(k, textOf(chat.value(k)));
        }
    }
    // Written back into the caller's map, so that the caller knows the message by the same uuid as
    // the stored row.
    if (textOf(message.value(QStringLiteral("uuid"))).isEmpty())
        message.insert(QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString now = MessageRecord::now();
    // The row renames data to content and type to msg_type; ChatSummary reads either name, so the
    // row itself can be applied to the summary below.
    QVariantMap row {
        { QStringLiteral("uuid"), textOf(message.value(QStringLiteral("uuid"))) },
        { QStringLiteral("user_id"), textOf(message.value(QStringLiteral("user_id"))) },
        { QStringLiteral("group_id"), textOf(message.value(QStringLiteral("group_id"))) },
        { QStringLiteral("send_user_id"), textOf(message.value(QStringLiteral("send_user_id"))) },
        { QStringLiteral("quote_id"), textOf(message.value(QStringLiteral("quote_id"))) },
        { QStringLiteral("content"), textOf(message.value(QStringLiteral("data"))) },
        { QStringLiteral("msg_type"), textOf(message.value(QStringLiteral("type"))) },
        { QStringLiteral("action"), textOf(message.value(QStringLiteral("action"))) },
        { QStringLiteral("status"), MessageRecord::storedStatus(status) },
        { QStringLiteral("time"), now },
        { QStringLiteral("created_at"), now },
    };
    co_await m_store.messages().insert(row);
    if (conversation) {
        // An own message is not a received one, so the count stays and an unread mark is not
        // raised.
        QVariantMap summary = ChatSummary::applyMessage(*conversation, row, false);
        // Title and avatar reach only the copy in memory, as storedFields() leaves them out of the
        // row update.
        for (const char *key : { "title", "avatar" }) {
            const QLatin1String k(key);
            if (chat.contains(k) && !chat.value(k).isNull())
                summary.insert(k, chat.value(k));
        }
        const QString key = textOf(conversation->value(QStringLiteral("uuid")));
        co_await m_store.chats().updateByUuid(key, ChatSummary::storedFields(summary));
        QVariantMap cached = *conversation;
        for (auto it = summary.cbegin(); it != summary.cend(); ++it)
            cached.insert(it.key(), it.value());
        // The copy is replaced after the row is written, so a failed write leaves the old one in
        // place.
        m_chatData.insert(key, cached);
    }
    scheduleChatListRefresh(MessagingSettings::localEditRefreshDelayMs);
    co_return row;
}

QCoro::Task<std::optional<QVariantMap>> Conversations::getChat(QVariantMap &chat, bool createIfNull)
{
    // The ids are filled in before the key is made from the chat, and the caller sees them filled
    // as well.
    for (const char *key : { "group_id", "user_id" }) {
        const QLatin1String k(key);
        if (!chat.contains(k) || chat.value(k).isNull())
            chat.insert(k, QString(QLatin1String("")));
    }
    const QString key = ChatLogic::getUUID(chat);
    if (m_chatData.contains(key))
        co_return m_chatData.value(key);
    co_await ImDb::open();
    std::optional<DbRow> row = co_await m_store.chats().byUuid(key);
    // A row found in the store is returned without being added to m_chatData.
    if (row || !createIfNull)
        co_return row;
    // A co_await is not allowed inside a catch block, so the outcome is kept in a flag and the
    // second lookup is made after it. That lookup finds a row inserted by another writer, or gives
    // none.
    bool created = false;
    QVariantMap made;
    try {
        made = co_await createChat(chat);
        created = true;
    } catch (const std::exception &) {
        // No ids, or another writer made the row meanwhile.
    }
    if (created)
        co_return made;
    co_return co_await m_store.chats().byUuid(key);
}

namespace {
// True only for a boolean true: a flag sent as anything else is off.
bool isTrue(const QVariant &v)
{
    return v.metaType().id() == QMetaType::Bool && v.toBool();
}
} // namespace

QCoro::Task<QVariantMap> Conversations::createChat(QVariantMap chat)
{
    for (const char *key : { "group_id", "user_id" }) {
        const QLatin1String k(key);
        if (!chat.contains(k) || chat.value(k).isNull())
            chat.insert(k, QString(QLatin1String("")));
    }
    const QString groupId = textOf(chat.value(QStringLiteral("group_id")));
    const QString userId = textOf(chat.value(QStringLiteral("user_id")));
    // Thrown before anything is written; getChat() catches it and looks the chat up again.
    if (groupId.isEmpty() && userId.isEmpty())
        throw std::runtime_error("创建会话失败，缺少用户或群组信息");
    // A non-empty name wins over the title.
    QString title = textOf(chat.value(QStringLiteral("name")));
    if (title.isEmpty())
        title = textOf(chat.value(QStringLiteral("title")));
    // Reminders are on unless told otherwise: only a boolean false stores 0, while a missing value
    // or a number 0 stores 1. The unread and show_nick flags work the other way round and need a
    // boolean true. A chat with both ids is stored as a group.
    const QVariant remind = chat.value(QStringLiteral("remind"));
    const QVariant time = chat.value(QStringLiteral("time"));
    QVariantMap row {
        { QStringLiteral("uuid"), ChatLogic::getUUID(chat) },
        { QStringLiteral("user_id"), userId },
        { QStringLiteral("group_id"), groupId },
        { QStringLiteral("title"), title },
        { QStringLiteral("avatar"), textOf(chat.value(QStringLiteral("avatar"))) },
        { QStringLiteral("chat_type"),
            groupId.isEmpty() ? QStringLiteral("chat") : QStringLiteral("group") },
        { QStringLiteral("unread"), isTrue(chat.value(QStringLiteral("unread"))) ? 1 : 0 },
        { QStringLiteral("remind"),
            remind.metaType().id() == QMetaType::Bool && !remind.toBool() ? 0 : 1 },
        { QStringLiteral("show_nick"), isTrue(chat.value(QStringLiteral("show_nick"))) ? 1 : 0 },
        { QStringLiteral("updated_at"),
            textOf(time).isEmpty() ? MessageRecord::now() : textOf(time) },
    };
    co_await ImDb::open();
    co_await m_store.chats().insert(row);
    co_return row;
}

// The arguments are taken by value because the coroutine goes on after its first wait, when the
// caller's own may be gone.
QCoro::Task<> Conversations::updateChatData(QString chatKey, QVariantMap fields)
{
    // When the session store does not open, nothing is written and the list is not reloaded.
    const bool open = co_await MessagingStore::openSessionStore();
    if (!open)
        co_return;
    co_await m_store.chats().updateByUuid(chatKey, std::move(fields));
    // With the old copy gone, the next getChat() reads the changed row.
    m_chatData.remove(chatKey);
    if (MessagingHooks::queryChatList)
        co_await MessagingHooks::queryChatList();
}

QCoro::Task<> Conversations::refreshChatSummary(QVariantMap chat)
{
    co_await ImDb::open();
    const MessageModel::ChatWhere where = MessageModel::chatWhere(chat);
    // The chat's remaining messages decide the summary, so the removal must be stored before this
    // is called.
    const std::optional<DbRow> latest = co_await m_store.messages().newestOf(where);
    QString key = textOf(chat.value(QStringLiteral("uuid")));
    if (key.isEmpty())
        key = ChatLogic::getUUID(chat);
    // The chat on top counts nothing unread, as when a message arrives in it (a recall or a
    // delete there must not bring back a badge for rows the reader has before him).
    const bool onTop = MessagingHooks::topChatKey && MessagingHooks::topChatKey() == key;
    const qint64 unread = onTop ? 0 : co_await m_store.messages().countUnreadReceived(where);
    QVariantMap fields;
    if (!latest) {
        fields = ChatModel::emptySummaryFields();
    } else {
        QVariantMap copy = chat;
        // Applied as not received, the message leaves this count as it is; as received, it would
        // add one more.
        copy.insert(QStringLiteral("count"), unread);
        copy.insert(QStringLiteral("unread"), unread > 0);
        // Both times are cleared because apply() refuses a message older than the summary and
        // falls back from time to updated_at. If the message of "10:07" was deleted and the newest
        // left is of "10:05", the old time would keep the deleted text in the summary.
        copy.insert(QStringLiteral("time"), QString(QLatin1String("")));
        copy.insert(QStringLiteral("updated_at"), QString(QLatin1String("")));
        fields = ChatSummary::storedFields(ChatSummary::applyMessage(copy, *latest, false));
    }
    co_await m_store.chats().updateByUuid(key, fields);
    // Unlike updateChatData(), this asks for no reload of the chat list; that is left to the
    // caller.
    m_chatData.remove(key);
}

void Conversations::scheduleChatListRefresh(int delayMs)
{
    // A negative delay stands for the default, while 0 is passed on as it is.
    if (MessagingHooks::requestChatListRefresh)
        MessagingHooks::requestChatListRefresh(
            delayMs < 0 ? MessagingSettings::chatListRefreshDelayMs : delayMs);
}
