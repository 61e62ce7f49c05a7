// What the Message tab shows: the chat summaries and the connection's status.
#pragma once

#include "foundation/app_status.h"
#include "foundation/notifier.h"

#include <QVariantList>

class ChatState {
public:
    // Chat summaries of the Message tab (written only when the rows changed).
    static Notifier<QVariantList> &chatList();
    // IM connection status.
    static Notifier<AppStatus> &connection();
};
