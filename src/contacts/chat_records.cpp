/*
 * Puts a confirmation in front of a local clear and two service calls. The open list is emptied at
 * once on yes; the calls then follow in a detached coroutine, the reload only after the clean has
 * finished.
 */
#include "contacts/chat_records.h"

#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "messaging/chat_logic.h"
#include "messaging/im_message_action.h"

#include <QPointer>

void ChatRecords::confirmClear(QObject *owner, std::function<QString()> key,
    std::function<QVariantMap()> chat, const QColor &red, const char *what)
{
    QPointer<QObject> self(owner);
    ConfirmOptions options;
    options.confirmText = lg(QStringLiteral("Clear"));
    options.confirmTextColor = red;
    UI::confirm(
        lg(QStringLiteral("Are you sure to clear message?")),
        [self, key, chat, what] {
            // The dialog can outlive the owner. This check must come before chat() and key(),
            // which may reach into it.
            if (!self)
                return;
            const QVariantMap info = chat();
            ChatLogic::clearMessageList(key());
            // The chat is passed as a parameter because a coroutine keeps its parameters in its
            // frame, while captures would die with this temporary lambda at the first suspension.
            detached(
                [](QVariantMap info) -> QCoro::Task<> {
                    QCoro::Task<> clean = ImMessageAction::cleanChat(QString(), false,
                        info.value(QStringLiteral("group_id")).toString(),
                        info.value(QStringLiteral("user_id")).toString());
                    co_await std::move(clean);
                    QCoro::Task<> reload = ImMessageAction::queryChatList();
                    co_await std::move(reload);
                }(info),
                "contacts", what);
        },
        options);
}
