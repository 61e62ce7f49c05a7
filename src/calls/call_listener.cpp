#include "calls/call_listener.h"

#include "calls/quil_call.h"
#include "calls/video_caller.h"
#include "messaging/im_message_action.h"

void CallListener::install()
{
    ImMessageAction::CallListener l;
    l.signal = [](const QVariantMap &message) {
        if (message.value(QStringLiteral("action")).toString() == QLatin1String("cancel_call")) {
            QuilCall::getInstance().stop();
            return;
        }
        QuilCall::getInstance().handleSignal(message);
    };
    l.sendFailed = [](const QString &uuid) {
        if (!VideoCaller::isMyToken(uuid))
            return false;
        QuilCall::getInstance().cancel();
        return true;
    };
    ImMessageAction::setCallListener(std::move(l));
}

bool CallListener::isRinging()
{
    return VideoCaller::isCalling;
}
