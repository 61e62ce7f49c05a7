// The call-signalling dispatch of the messaging engine.
#include "calls/quil_call.h"
#include "messaging/im_message_action.h"

// A cancel_call stops the engine directly and returns; any other frame goes to handleSignal()
// whole, its payload unparsed here.
void ImMessageAction::callWakeup(const QVariantMap &message)
{
    if (message.value(QStringLiteral("action")).toString() == QLatin1String("cancel_call")) {
        QuilCall::getInstance().stop();
        return;
    }
    QuilCall::getInstance().handleSignal(message);
}
