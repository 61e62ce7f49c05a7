/*
 * Empties the static hooks one by one; a new hook needs its own line here.
 */
#include "messaging/messaging_hooks.h"

void MessagingHooks::reset()
{
    requestChatListRefresh = {};
    queryChatList = {};
    topChatKey = {};
    reloadOpenChat = {};
    updateOpenChatMessage = {};
    removeOpenChatMessage = {};
    reloadOpenChatInfo = {};
    incomingBatchStored = {};
    offlineSync = {};
}
