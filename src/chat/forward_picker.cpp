/*
 * Opens the chat picker and, for a non-empty choice, the forward dialog; when that dialog reports
 * the message sent, it closes the picker, on which show() is waiting.
 */
#include "chat/forward_picker.h"

#include "chat/chat_select_page.h"
#include "chat/send_message_page.h"
#include "foundation/detached_task.h"
#include "foundation/ui.h"

#include <QPointer>

#include <memory>

QCoro::Task<> ForwardPicker::show(QVariantMap message)
{
    // The callback is made before the page exists, so it shares a holder filled afterwards; the
    // QPointer turns null once the page is deleted.
    auto picker = std::make_shared<QPointer<ChatSelectPage>>();
    *picker = new ChatSelectPage([message, picker](const QVariantList &chats) {
        if (chats.isEmpty())
            return;
        auto *dialog = new SendMessagePage(chats, message, QString(), false, [picker] {
            // The message went out: the picker closes too.
            if (*picker)
                UI::closePopup(*picker);
        });
        detached(UI::widgetPopup(dialog, false), "forward", "forward dialog");
    });
    co_await UI::fullScreenPopup(*picker);
}
