/*
 * Keeps select mode in one process-wide record that every ChatMessageController handle reads and
 * writes. A change updates the record first and then emits ChatSelectState::changed, to which the
 * listeners are connected, so they read the new state. Pages are remembered as owners, which lets
 * a page going away tell whether it is still the newest one. Deleting goes through a confirmation
 * sheet that starts the registered callback and then closes the mode.
 */
#include "chat/select/chat_message_controller.h"

#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "messaging/chat_logic.h"
#include "messaging/variant_text.h"

#include <QPointer>

namespace {

struct SelectState {
    bool open = false;
    QVariantMap selectedItem { { QStringLiteral("data"), QVariant() },
        { QStringLiteral("selected"), false } };
    // Closing leaves this set filled; the readers hide it while `open` is false, and the next
    // opening empties it.
    QSet<QString> ticked;
    // Turns null when the owner is destroyed, which keeps doDelete() from running a callback whose
    // page is gone.
    QPointer<QObject> deleteOwner;
    ChatMessageController::DeleteCallback deleteCallback;
    // Owners in the order they first registered; the last living one is the page shown.
    QList<QPointer<QObject>> owners;
};

SelectState &state()
{
    static SelectState s;
    return s;
}

QString uuidOf(const QVariantMap &message)
{
    return VariantText::textOf(message.value(QStringLiteral("uuid")));
}

// Callers change `ticked` before this call, so listeners find the set and the last item in
// agreement.
void setItem(const QVariant &data, bool selected)
{
    state().selectedItem
        = { { QStringLiteral("data"), data }, { QStringLiteral("selected"), selected } };
    ChatMessageController().notifyListeners();
}

// Drops dead owners and this owner's earlier entry before appending, so each owner stands once and
// a repeated call moves it to the end: [A, B] becomes [B, A] after remember(A).
void remember(QObject *owner)
{
    auto &owners = state().owners;
    owners.removeIf([owner](const QPointer<QObject> &o) { return !o || o == owner; });
    owners.append(owner);
}

} // namespace

void ChatMessageController::select(const QVariantMap &message)
{
    // Works in a closed mode too, but such a tick stays invisible to isSelected() and is wiped by
    // the next opening.
    state().ticked.insert(uuidOf(message));
    setItem(message, true);
}

void ChatMessageController::cancelSelect(const QVariantMap &message)
{
    state().ticked.remove(uuidOf(message));
    setItem(message, false);
}

void ChatMessageController::clearSelect()
{
    state().ticked.clear();
    setItem(QVariant(), false);
}

void ChatMessageController::openSelectControl()
{
    // Opening twice keeps the ticks already made and sends no signal.
    if (state().open)
        return;
    state().open = true;
    state().ticked.clear();
    notifyListeners();
}

void ChatMessageController::closeSelectControl()
{
    if (!state().open)
        return;
    state().open = false;
    notifyListeners();
}

bool ChatMessageController::selectEnabled() const
{
    return state().open;
}

QVariantMap ChatMessageController::selectedItem() const
{
    return state().selectedItem;
}

bool ChatMessageController::isSelected(const QString &uuid) const
{
    return state().open && state().ticked.contains(uuid);
}

int ChatMessageController::selectedCount() const
{
    return state().open ? int(state().ticked.size()) : 0;
}

QSet<QString> ChatMessageController::selectedUuids() const
{
    return state().open ? state().ticked : QSet<QString>();
}

void ChatMessageController::writeTicks(const QString &chatKey)
{
    const ChatMessageController c;
    for (const QVariant &item : ChatLogic::getMessageList(chatKey).value()) {
        const QVariantMap m = item.toMap();
        const QString uuid = uuidOf(m);
        const bool ticked = c.isSelected(uuid);
        // Only messages whose flag differs are updated. While the mode is closed every tick reads
        // as false, so a call then clears the flags.
        if (m.value(QStringLiteral("selected")).toBool() != ticked)
            ChatLogic::updateMessageByUUID(uuid, { { QStringLiteral("selected"), ticked } });
    }
}

void ChatMessageController::addListener(QObject *owner, std::function<void()> listener)
{
    remember(owner);
    // With `owner` as the context object the connection ends when it is destroyed, and
    // clearListener() can cut it by receiver.
    QObject::connect(&ChatSelectState::instance(), &ChatSelectState::changed, owner,
        [listener = std::move(listener)] { listener(); });
}

void ChatMessageController::notifyListeners()
{
    emit ChatSelectState::instance().changed();
}

void ChatMessageController::setDeleteCallback(QObject *owner, DeleteCallback callback)
{
    // A page going away after its successor was built lets go of its own callback only: it
    // must neither take the new page's nor become the page shown again.
    if (!callback) {
        if (state().deleteOwner == owner) {
            state().deleteOwner.clear();
            state().deleteCallback = {};
        }
        return;
    }
    remember(owner);
    state().deleteOwner = owner;
    state().deleteCallback = std::move(callback);
}

void ChatMessageController::clearListener(QObject *owner)
{
    auto &s = state();
    s.owners.removeIf([](const QPointer<QObject> &o) { return !o; });
    // Only the page shown (the newest) ends select mode; an older one replaced by it must not
    // close the new page's mode or take its listeners.
    const bool shown = s.owners.isEmpty() || s.owners.last() == owner;
    // Closing precedes the disconnect, so the leaving page's listeners still hear it. With owners
    // [A, B], clearing A leaves the mode open and clearing B closes it.
    if (shown)
        closeSelectControl();
    QObject::disconnect(&ChatSelectState::instance(), nullptr, owner, nullptr);
    s.owners.removeAll(owner);
    if (s.deleteOwner == owner || !s.deleteOwner) {
        s.deleteOwner.clear();
        s.deleteCallback = {};
    }
}

void ChatMessageController::doDelete()
{
    const ActionSheetItem confirm { lg(QStringLiteral("Confirm delete")),
        [] {
            // Taken before select mode closes: the listeners may drop the page's callback.
            const DeleteCallback callback
                = state().deleteOwner ? state().deleteCallback : DeleteCallback();
            // A coroutine callback runs here up to its first suspension, while selectedUuids()
            // still returns the ticks; after the close below it returns an empty set.
            if (callback)
                detached(callback(), "select", "delete selected messages");
            ChatMessageController().closeSelectControl();
        },
        std::nullopt };
    detached(UI::showActionSheet({ confirm }), "select", "delete sheet");
}

void ChatMessageController::resetForTest()
{
    auto &s = state();
    // Forgetting the owners would not end their connections, so those are cut before the state is
    // replaced.
    for (const QPointer<QObject> &o : std::as_const(s.owners))
        if (o)
            QObject::disconnect(&ChatSelectState::instance(), nullptr, o, nullptr);
    s = SelectState();
}

ChatSelectState &ChatSelectState::instance()
{
    // Never deleted, so the signal object stays valid while other static objects are torn down at
    // exit.
    static ChatSelectState *s = new ChatSelectState;
    return *s;
}
