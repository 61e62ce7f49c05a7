/*
 * Reads the chat list from the store and hands the result to three places: the published list, the
 * conversations' summaries and the tab badge. queryChatList() wraps load() with m_loading: a call
 * that finds a load running becomes a request to the scheduler, whose callback is queryChatList()
 * again. The signed-in user is noted before the read and compared after it.
 */
#include "messaging/chat_list_loader.h"

#include "foundation/chat_list_refresh_scheduler.h"
#include "foundation/global.h"
#include "messaging/badge_action.h"
#include "messaging/chat_list_compare.h"
#include "messaging/messaging_settings.h"
#include "messaging/model/chat_model.h"

#include <chrono>

ChatListLoader::ChatListLoader(MessagingStore &store, Conversations &conversations)
    : m_store(store)
    , m_conversations(conversations)
{
}

QCoro::Task<> ChatListLoader::load()
{
    const QString owner = MessagingStore::sessionUserId();
    if (owner.isEmpty())
        co_return;
    // The list's read opens the file itself.
    ChatModel::ListTotals totals;
    const DbRows rows = co_await m_store.chats().getList(&totals);
    // The rows of a user who signed out meanwhile are nobody's list.
    if (MessagingStore::sessionUserId() != owner)
        co_return;
    QVariantList list;
    list.reserve(rows.size());
    QHash<QString, QVariantMap> byKey;
    byKey.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        list.append(rows.at(i));
        // Entry i of uuids belongs to row i; of a repeated uuid the last row stays.
        byKey.insert(totals.uuids.at(i), rows.at(i));
    }
    if (!ChatListCompare::same(Global::chatList().value(), list))
        Global::chatList().set(std::move(list));
    // Replaced even when the published list was left alone: a change the comparison ignores, such
    // as username, still belongs in the summaries.
    m_conversations.chatData() = std::move(byKey);
    BadgeAction::put(int(totals.remindedUnread), QStringLiteral("chat"), QStringLiteral("index"));
}

ChatListRefreshScheduler &ChatListLoader::refreshScheduler()
{
    if (!m_scheduler) {
        m_scheduler = new ChatListRefreshScheduler([this] { return queryChatList(); },
            std::chrono::milliseconds(MessagingSettings::chatListRefreshDelayMs));
    }
    return *m_scheduler;
}

void ChatListLoader::setInteracting(bool interacting)
{
    refreshScheduler().setInteracting(interacting);
}

QCoro::Task<> ChatListLoader::queryChatList()
{
    if (m_loading) {
        refreshScheduler().request();
        co_return;
    }
    m_loading = true;
    try {
        co_await load();
    } catch (...) {
        // Left set, the flag would turn later calls into mere scheduler requests.
        m_loading = false;
        throw;
    }
    m_loading = false;
}

void ChatListLoader::dispose()
{
    if (m_scheduler) {
        m_scheduler->dispose();
        m_scheduler->deleteLater();
        m_scheduler = nullptr;
    }
    m_loading = false;
}
