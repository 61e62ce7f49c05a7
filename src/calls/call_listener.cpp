/*
 * Gives the messaging engine its two call hooks: one passes an incoming frame to the process
 * device's signalling, the other ends the current call when its opening frame could not be sent.
 */
#include "calls/call_listener.h"

#include "calls/call_device.h"
#include "calls/call_signal.h"
#include "calls/quil_call.h"
#include "calls/video_caller.h"
#include "foundation/detached_task.h"
#include "messaging/im_message_action.h"

void CallListener::install()
{
    ImMessageAction::CallListener l;
    l.signal
        = [](const QVariantMap &message) { CallDevice::process().signal().callWakeup(message); };
    l.sendFailed = [](const QString &uuid) {
        // A "calling" frame's uuid is the call token, so a failed frame with another uuid returns
        // false and leaves the call alone.
        if (!VideoCaller::get().isMyToken(uuid))
            return false;
        detached(QuilCall::getInstance().cancel(), "call", "calling frame failed");
        return true;
    };
    ImMessageAction::setCallListener(std::move(l));
}

bool CallListener::isRinging()
{
    return VideoCaller::get().isCalling;
}
