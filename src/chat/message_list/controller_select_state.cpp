/*
 * Forwards a list's select-state calls to ChatMessageController(), so this object stores no ticks
 * itself. The constructor registers a listener under `this` that turns controller changes into
 * changed(), and the destructor removes it under the same key.
 */
#include "chat/message_list/controller_select_state.h"

#include "chat/select/chat_message_controller.h"

ControllerSelectState::ControllerSelectState(QObject *parent)
    : ListSelectState(parent)
{
    ChatMessageController().addListener(this, [this] { emit changed(); });
}

ControllerSelectState::~ControllerSelectState()
{
    // The listener captures `this`, so it must be gone before the object is.
    ChatMessageController().clearListener(this);
}

bool ControllerSelectState::isOpen() const
{
    return ChatMessageController().selectEnabled();
}

void ControllerSelectState::open()
{
    ChatMessageController().openSelectControl();
}

void ControllerSelectState::close()
{
    ChatMessageController().closeSelectControl();
}

QVariantMap ControllerSelectState::selectedData() const
{
    // Without a "data" entry this gives an empty map, the interface's sign for a cleared
    // selection.
    return ChatMessageController().selectedItem().value(QStringLiteral("data")).toMap();
}

bool ControllerSelectState::selectedFlag() const
{
    return ChatMessageController().selectedItem().value(QStringLiteral("selected")).toBool();
}

void ControllerSelectState::select(const QVariantMap &message)
{
    ChatMessageController().select(message);
}

void ControllerSelectState::cancelSelect(const QVariantMap &message)
{
    ChatMessageController().cancelSelect(message);
}

void ControllerSelectState::clearSelect()
{
    ChatMessageController().clearSelect();
}

void ControllerSelectState::setDeleteStep(std::function<QCoro::Task<>()> step)
{
    ChatMessageController().setDeleteCallback(this, std::move(step));
}

bool ControllerSelectState::isTicked(const QVariantMap &message) const
{
    // Looked up by uuid: the row's own `selected` need not match before writeTicks() runs.
    return ChatMessageController().isSelected(message.value(QStringLiteral("uuid")).toString());
}

void ControllerSelectState::writeTicks(const QString &chatKey)
{
    ChatMessageController::writeTicks(chatKey);
}
