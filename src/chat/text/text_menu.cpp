/*
 * Builds the entries of a text message's menu from a snapshot of the message and its selection.
 * The closures run later, when an entry is picked, so they hold copies of the strings they need
 * and not the caller's target. Recall and delete ask before they start; service calls and the QR
 * page run as detached tasks, labelled for the step they belong to.
 */
#include "chat/text/text_menu.h"

#include "chat/select/chat_message_controller.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "messaging/im_message_action.h"
#include "shell/components/asset_image.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// The English title doubles as the key that lg translates; the path serves both forms of the icon.
QuilMenuElementPtr entry(const char *title, const char *image, std::function<void()> action)
{
    const QString path = QString::fromLatin1(image);
    // The desktop's context menu draws the icon; the drawn menu of the phone layout, the image.
    auto item = QuilMenuItem::make(lg(QString::fromLatin1(title)), path, std::move(action));
    // A factory, not a widget: a new AssetImage is made on each call, so the entry itself owns
    // none.
    item->image = [path] { return new AssetImage(path, QSizeF(r(42), r(42))); };
    return item;
}

} // namespace

QuilMenuEntries TextMenu::entries(const TextMenuTarget &t)
{
    QuilMenuEntries list;
    const QString selected = t.selectedText;
    list.append(entry("Copy", "assets/images/menu_copy.png",
        [selected] { QGuiApplication::clipboard()->setText(selected); }));
    if (t.offerSelectAll)
        list.append(entry("Select all", "assets/images/menu_select_all.png", t.selectAll));
    list.append(entry("Forward", "assets/images/menu_forward.png", [selected] {
        QVariantMap message { { QStringLiteral("data"), selected },
            { QStringLiteral("type"), QStringLiteral("text") } };
        detached(ImMessageAction::forward(message), "text", "forward");
    }));
    if (t.canRecall) {
        // Captures a copy of the whole target, because the inner closure still needs the three ids
        // after the confirmation.
        list.append(entry("Recall", "assets/images/menu_recall.png", [t] {
            UI::confirm(lg(QStringLiteral("Are you sure to recall this message?")), [t] {
                detached(
                    ImMessageAction::reCallMessage(t.uuid, t.groupId, t.userId), "text", "recall");
            });
        }));
    }
    const QString uuid = t.uuid;
    list.append(entry("Delete", "assets/images/menu_delete.png", [uuid] {
        UI::confirm(lg(QStringLiteral("Do you want to delete this message?")),
            [uuid] { detached(ImMessageAction::deleteMessage(uuid), "text", "delete"); });
    }));
    // The selected part, or the whole text when nothing is selected.
    const QString qrText = selected.isEmpty() ? t.wholeText : selected;
    list.append(entry("QR code", "assets/images/menu_qr.png", [qrText] {
        // Looked up when the entry is picked, not when the menu is built, so a page installed in
        // between still counts. A null page also ends here.
        if (!makeQrPage)
            return;
        if (QWidget *page = makeQrPage(qrText))
            detached(UI::widgetPopup(page), "text", "qr code");
    }));
    const QString whole = t.wholeText;
    // Takes the whole text even when part of it is selected, since this marks the message and not
    // a passage.
    list.append(entry("Multiple", "assets/images/menu_multiple.png", [uuid, whole] {
        ChatMessageController c;
        c.openSelectControl();
        c.select({ { QStringLiteral("uuid"), uuid }, { QStringLiteral("data"), whole } });
    }));
    return list;
}
