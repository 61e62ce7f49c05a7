#include "messaging/messaging_engine.h"

#include "messaging/im_message_action.h"

MessagingEngine &MessagingEngine::get()
{
    static auto *engine = new MessagingEngine();
    return *engine;
}

// A stored media message is uploaded before it is sent, and a recall ends in the local delete:
// both are the facade's file and removal bodies.
MessagingEngine::MessagingEngine()
    : outgoing(store, conversations,
        [](QVariantMap row) { return ImMessageAction::sendFileMsg(std::move(row)); })
    , responses(store, conversations, incoming, outgoing,
          [](QString uuid) { return ImMessageAction::deleteMessage(std::move(uuid)); })
{
}
