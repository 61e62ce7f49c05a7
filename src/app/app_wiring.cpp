#include "app/app_wiring.h"

#include "calls/call_listener.h"
#include "chat/forward_picker.h"
#include "messaging/im_message_action.h"
#include "messaging/incoming_notifications.h"
#include "shell/app_window_listener.h"

void AppWiring::install()
{
    CallListener::install();
    ImMessageAction::setForwardPicker(&ForwardPicker::show);
    IncomingNotifications::sinks().flickerTray
        = [] { AppWindowListener::getInstance().flickerTray(); };
}
