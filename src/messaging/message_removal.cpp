/*
 * Deletes one message by uuid, with its entry in the open chat and its file on disk when the
 * options ask for it, then refreshes the conversation's summary and the chat list. The stored row
 * is read before anything is deleted, because it alone tells which conversation to refresh.
 */
#include "messaging/message_removal.h"

#include "messaging/client_folders.h"
#include "messaging/messaging_hooks.h"
#include "messaging/messaging_settings.h"
#include "messaging/model/message_model.h"
#include "messaging/variant_text.h"

#include <QFile>
#include <QFileInfo>

using VariantText::textOf;

MessageRemoval::MessageRemoval(MessagingStore &store, Conversations &conversations)
    : m_store(store)
    , m_conversations(conversations)
{
}

bool MessageRemoval::removeOwnFile(const QString &file)
{
    // An empty path or a file already gone gives false without a log line; the refusals below are
    // logged.
    if (file.isEmpty() || !QFileInfo::exists(file))
        return false;
    if (!ClientFolders::contains(file)) {
        // A message names its own paths; only what this client wrote is ever deleted.
        qInfo("[im_message] file kept: outside the client's folders");
        return false;
    }
    QFile f(file);
    if (!f.remove()) {
        qWarning("message_action:删除文件失败 %s", qPrintable(f.errorString()));
        return false;
    }
    return true;
}

bool MessageRemoval::isRemote(const QString &path)
{
    // The prefix also covers https; the match is case-sensitive.
    return path.startsWith(QLatin1String("http"));
}

QCoro::Task<> MessageRemoval::deleteMessage(QString uuid)
{
    return deleteMessage(std::move(uuid), Options());
}

// The arguments are taken by value because the coroutine still uses them after it has been
// suspended.
QCoro::Task<> MessageRemoval::deleteMessage(QString uuid, Options options)
{
    // If the store does not open, nothing is touched, the file included.
    const bool open = co_await MessagingStore::openSessionStore();
    if (!open)
        co_return;
    const std::optional<DbRow> row = co_await m_store.messages().rawByUuid(uuid);
    std::optional<QVariantMap> conversation;
    // A uuid with no row skips the summary refresh only; the remaining steps still run.
    if (row) {
        QVariantMap chat { { QStringLiteral("group_id"),
                               textOf(row->value(QStringLiteral("group_id"))) },
            { QStringLiteral("user_id"), textOf(row->value(QStringLiteral("user_id"))) } };
        conversation = co_await m_conversations.getChat(chat, false);
    }
    // Remembered first: a history page stored between the two steps would bring it back.
    co_await MessageModel::rememberDeleted(QStringList(uuid));
    co_await m_store.messages().deleteByUuid(uuid);
    if (options.deleteChatMessage && MessagingHooks::removeOpenChatMessage)
        MessagingHooks::removeOpenChatMessage(uuid);
    if (!options.filePath.isEmpty() && !isRemote(options.filePath)
        && removeOwnFile(options.filePath))
        qInfo("message_action:==========文件删除成功 %s", qPrintable(options.filePath));
    // This has to follow the delete, since an earlier refresh could still see the removed row.
    if (conversation)
        co_await m_conversations.refreshChatSummary(*conversation);
    if (options.isQueryChatList)
        Conversations::scheduleChatListRefresh(MessagingSettings::localEditRefreshDelayMs);
}
