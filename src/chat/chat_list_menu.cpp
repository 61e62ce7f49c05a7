/*
 * Builds the entries of a chat's row menu and carries out the chosen one. Pinning and
 * notifications are changed in the local summary first and taken back if the service does not
 * accept them; the other actions go to the router or the engine, with clearing and deleting shown
 * in the list at once. run() is the entry point and ends each failure in a log line, so it can be
 * started without anyone waiting for it.
 */
#include "chat/chat_list_menu.h"

#include "chat/chat_item.h"
#include "chat/chat_list_model.h"
#include "foundation/api/chat_api.h"
#include "foundation/api/friend_api.h"
#include "foundation/app_router.h"
#include "foundation/lg.h"
#include "messaging/chat_logic.h"
#include "messaging/im_message_action.h"
#include "messaging/model/message_record.h"
#include "messaging/variant_text.h"

#include <QDebug>

#include <optional>

namespace {

using VariantText::textOf;

// A bool stands for itself; another stored form counts as true only where dbFlag() gives exactly
// 1.
bool isTrue(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool ? v.toBool() : MessageRecord::dbFlag(v) == 1;
}

} // namespace

// The order is the same for each chat; three texts depend on it. The first two name what the click
// will do, not the present state: a pinned chat offers "Cancel topping". They read the flags
// through isTrue() as toggle() does, so text and effect agree.
QList<ChatMenuEntry> ChatListMenu::entries(const QVariantMap &chat)
{
    using A = ChatMenuEntry::Action;
    const bool pinned = isTrue(chat.value(QStringLiteral("is_top")));
    const bool remind = isTrue(chat.value(QStringLiteral("remind")));
    return {
        { A::pin, lg(pinned ? QStringLiteral("Cancel topping") : QStringLiteral("Top chat")) },
        { A::notifications,
            lg(remind ? QStringLiteral("Message immunity")
                      : QStringLiteral("Allow message notifications")) },
        { A::details,
            lg(ChatLogic::isGroupChat(chat) ? QStringLiteral("View group chat details")
                                            : QStringLiteral("View detailed information")) },
        { A::separator, {} },
        { A::read, lg(QStringLiteral("Mark as read")) },
        { A::clear, lg(QStringLiteral("Clear message")) },
        { A::remove, lg(QStringLiteral("Delete chat")) },
    };
}

// Flips one flag. With `is_top` at 0 it writes 1 locally, sends the request and, if that fails,
// writes 0 back. The arguments are taken by value because they are still needed after each
// suspension.
QCoro::Task<> ChatListMenu::toggle(QString field, QVariantMap chat)
{
    const QString key = ChatItem::chatKeyOf(chat);
    // The old value comes from the summary the menu was opened with, not from the store.
    const bool before = isTrue(chat.value(field));
    const bool after = !before;
    QVariantMap change;
    change.insert(field, after ? 1 : 0);
    co_await ImMessageAction::updateChatData(key, change);

    const QString groupId = textOf(chat.value(QStringLiteral("group_id")));
    const QString userId = textOf(chat.value(QStringLiteral("user_id")));
    const bool pin = field == QLatin1String("is_top");
    bool accepted = false;
    try {
        // The branches only choose the request; one co_await below serves them all, inside the
        // same try. A group id wins where both ids are set.
        std::optional<QCoro::Task<ResponseMap>> call;
        if (!groupId.isEmpty()) {
            if (pin)
                call.emplace(ChatApi::postUpdateGroupIsTop(groupId, after));
            else
                call.emplace(ChatApi::postUpdateGroupRemind(groupId, after));
        } else if (!userId.isEmpty()) {
            if (pin && after)
                call.emplace(FriendApi::friendSetTop(userId));
            else if (pin)
                call.emplace(FriendApi::friendCancelTop(userId));
            else if (after)
                call.emplace(FriendApi::friendSetRemind(userId));
            else
                call.emplace(FriendApi::friendCancelRemind(userId));
        } else {
            co_return; // a chat with nobody to ask about: the local summary is all there is
        }
        // A task can only be moved, hence the move out of the optional.
        const ResponseMap answer = co_await std::move(*call);
        accepted = answer.isSuccess();
    } catch (...) {
        // The request has shown its message.
    }
    // A refused answer and an exception both arrive here with `accepted` still false. The undo
    // stands after the catch block because co_await is not allowed inside a handler.
    if (!accepted) {
        qDebug().noquote() << "[chat_list]" << field << "not changed on the service for" << key;
        QVariantMap back;
        back.insert(field, before ? 1 : 0);
        co_await ImMessageAction::updateChatData(key, back);
    }
}

// Two keys are in play: `rowKey` finds the row in the shown model, `uuid` names the chat to the
// engine.
QCoro::Task<> ChatListMenu::run(
    ChatMenuEntry::Action action, QVariantMap chat, QString rowKey, QPointer<ChatListModel> shown)
{
    using A = ChatMenuEntry::Action;
    // Rows without a uuid act on the empty key, which matches no chat.
    const QString uuid = textOf(chat.value(QStringLiteral("uuid")));
    // Also catches what toggle() lets through, such as a failed local update.
    try {
        switch (action) {
        case A::pin:
            co_await toggle(QStringLiteral("is_top"), chat);
            break;
        case A::notifications:
            co_await toggle(QStringLiteral("remind"), chat);
            break;
        case A::details:
            co_await AppRouter::navigateTo(ChatLogic::isGroupChat(chat)
                    ? QStringLiteral("/pages/group_chat_info")
                    : QStringLiteral("/pages/info"),
                NavigateOptions().withParams(chat));
            break;
        // The list gives separators no click handler; the case completes the switch.
        case A::separator:
            break;
        case A::read:
            co_await ImMessageAction::chatRead(uuid);
            break;
        case A::clear:
            // The row is emptied before the engine is asked, so the user need not wait for it.
            // With the model gone this step is skipped and the engine call still made.
            if (shown) {
                QVariantMap emptied;
                emptied.insert(QStringLiteral("content"), QString(QLatin1String("")));
                emptied.insert(QStringLiteral("count"), 0);
                shown->patchChat(rowKey, emptied);
            }
            co_await ImMessageAction::cleanChat(uuid);
            break;
        case A::remove:
            // The chat's page goes with it, before its rows vanish under it.
            if (ChatLogic::hasInChat(ChatItem::chatKeyOf(chat)))
                AppRouter::clear();
            // Removed from view before the deletion is awaited; a failure there is logged and does
            // not put the row back here.
            if (shown)
                shown->removeChat(rowKey);
            co_await ImMessageAction::deleteChat(uuid);
            break;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[chat_list] menu action failed:" << e.what();
    } catch (...) {
        qWarning().noquote() << "[chat_list] menu action failed";
    }
}
