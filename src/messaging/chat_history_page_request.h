// The request of one history page and the count the fully-synced rule reads.
#pragma once

#include "foundation/request.h"

#include <QVariantList>
#include <QVariantMap>

#include <optional>

class ChatHistoryPageRequest {
public:
    // {mode chat_history, sync_version 2, page_size, before_id, group_id or user_id}; none for a
    // chat with neither id. A text before_id is parsed; what does not parse counts as 0.
    static std::optional<Form> build(const QVariantMap &chat, const QVariant &beforeId);
    // The entries that are messages, not receipts.
    static int visibleMessageCount(const QVariantList &entries);
    // Whether a page of these entries reaches the start of the history: fewer entries than a
    // page, or more but fewer than a page of messages. Exactly a page never does.
    static bool reachesStart(const QVariantList &entries);
};
