// The chat list of the Message tab: debounced loads, the published list, the chat badge.
#include "foundation/chat_list_refresh_scheduler.h"
#include "foundation/global.h"
#include "messaging/badge_action.h"
#include "messaging/chat_list_compare.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/model/chat_model.h"
#include "messaging/upload_progress.h"

#include <chrono>

namespace {

// Loads the stored chat list, publishes it through Global::chatList, rebuilds the chatData cache
// by chat key and sets the unread badge. Requests go through a scheduler made on first use, which
// calls queryChatList; that lets one load run at a time. disposeChatState drops the scheduler
// along with the sending and upload state, and a later refreshScheduler call makes a new one.
ChatListRefreshScheduler *scheduler = nullptr;
bool chatListLoading = false;

QCoro::Task<> loadChatList()
{
    const QString owner = ImMessageAction::sessionUserId();
    if (owner.isEmpty())
        co_return;
    // The list's read opens the file itself.
    ChatModel::ListTotals totals;
    const DbRows rows = co_await ImMessageAction::model().getList(&totals);
    // The rows of a user who signed out meanwhile are nobody's list.
    if (ImMessageAction::sessionUserId() != owner)
        co_return;
    QVariantList list;
    list.reserve(rows.size());
    QHash<QString, QVariantMap> byKey;
    byKey.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        list.append(rows.at(i));
        // Rows and totals.uuids are matched by index, so getList has to fill both in the same
        // order.
        byKey.insert(totals.uuids.at(i), rows.at(i));
    }
    if (!ChatListCompare::same(Global::chatList().value(), list))
        Global::chatList().set(std::move(list));
    ImMessageAction::chatData() = std::move(byKey);
    BadgeAction::put(int(totals.remindedUnread), QStringLiteral("chat"), QStringLiteral("index"));
}

} // namespace

ChatListRefreshScheduler &ImMessageAction::refreshScheduler()
{
    if (!scheduler) {
        scheduler = new ChatListRefreshScheduler(
            [] { return queryChatList(); }, std::chrono::milliseconds(chatListRefreshDelayMs));
    }
    return *scheduler;
}

void ImMessageAction::setChatListInteracting(bool interacting)
{
    refreshScheduler().setInteracting(interacting);
}

QCoro::Task<> ImMessageAction::queryChatList()
{
    // A call during a load starts no second one; it asks the scheduler for another run, which
    // picks up changes made after the read.
    if (chatListLoading) {
        refreshScheduler().request();
        co_return;
    }
    chatListLoading = true;
    try {
        co_await loadChatList();
    } catch (...) {
        // Cleared before rethrowing, or later calls would only queue requests and never load.
        chatListLoading = false;
        throw;
    }
    chatListLoading = false;
}

void ImMessageAction::disposeChatState()
{
    if (scheduler) {
        scheduler->dispose();
        scheduler->deleteLater();
        scheduler = nullptr;
    }
    chatListLoading = false;
    sendingFileMessageIds().clear();
    UploadProgress::clear();
}
