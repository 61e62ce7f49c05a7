// The messaging engine's parts, made once and handed what each needs: the socket, the store, the
// conversations, the chat list, the local delete, the incoming and outgoing roads, the delivery
// responses and the file messages. The
// names the pages use stay on ImMessageAction, which forwards to these.
#pragma once

#include "messaging/chat_list_loader.h"
#include "messaging/conversations.h"
#include "messaging/delivery_responses.h"
#include "messaging/file_messages.h"
#include "messaging/incoming_pipeline.h"
#include "messaging/message_removal.h"
#include "messaging/message_socket.h"
#include "messaging/messaging_store.h"
#include "messaging/outgoing_queue.h"

class MessagingEngine {
public:
    // Made on first use and kept to the end of the process: its timer and batcher are objects
    // of the event loop, not to be destroyed after the application.
    static MessagingEngine &get();

    ServiceSocket socket;
    MessagingStore store;
    Conversations conversations { store };
    ChatListLoader chatList { store, conversations };
    MessageRemoval removal { store, conversations };
    IncomingPipeline incoming { store, conversations, socket };
    OutgoingQueue outgoing;
    DeliveryResponses responses;
    FileMessages files { store, conversations, outgoing, responses };

private:
    MessagingEngine();
};
