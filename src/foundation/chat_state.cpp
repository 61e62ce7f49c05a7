/*
 * Hands out two process-wide notifiers, created on first use and never destroyed.
 */
#include "foundation/chat_state.h"

Notifier<QVariantList> &ChatState::chatList()
{
    static auto *n = new Notifier<QVariantList>();
    return *n;
}

Notifier<AppStatus> &ChatState::connection()
{
    static auto *n = new Notifier<AppStatus>(AppStatus::connecting);
    return *n;
}
