#include "chat/forward_picker.h"

#include "chat/chat_select_page.h"
#include "chat/send_message_page.h"
#include "foundation/ui.h"

#include <QPointer>
#include <QtDebug>

#include <memory>

namespace {

QCoro::Task<> showDialog(QWidget *dialog)
{
    try {
        co_await UI::widgetPopup(dialog, false);
    } catch (const std::exception &e) {
        qWarning("[forward] forward dialog: %s", e.what());
    }
}

} // namespace

QCoro::Task<> ForwardPicker::show(QVariantMap message)
{
    auto picker = std::make_shared<QPointer<ChatSelectPage>>();
    *picker = new ChatSelectPage([message, picker](const QVariantList &chats) {
        if (chats.isEmpty())
            return;
        auto *dialog = new SendMessagePage(chats, message, QString(), false, [picker] {
            // The message went out: the picker closes too.
            if (*picker)
                UI::closePopup(*picker);
        });
        showDialog(dialog);
    });
    co_await UI::fullScreenPopup(*picker);
}
