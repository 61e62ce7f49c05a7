#include "messaging/messaging_engine.h"

MessagingEngine &MessagingEngine::get()
{
    static auto *engine = new MessagingEngine();
    return *engine;
}

// A stored media message is uploaded before it is sent: the file messages are made after the
// road they send on.
MessagingEngine::MessagingEngine()
    : outgoing(store, conversations, socket,
        [this](QVariantMap row) { return files.sendFileMsg(std::move(row)); })
    , responses(store, conversations, incoming, outgoing, removal)
{
}
