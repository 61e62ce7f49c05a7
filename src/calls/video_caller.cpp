#include "calls/video_caller.h"

#include "foundation/lg.h"
#include "foundation/ui.h"

#include <QDebug>

bool VideoCaller::isMyToken(const QString &text)
{
    return !callToken.isEmpty() && text == callToken;
}

void VideoCaller::clear()
{
    callToken.clear();
    isCalling = false;
}

void VideoCaller::show(const QVariantMap &peer, bool isSender, bool isVideo)
{
    if (!callToken.isEmpty() || isCalling) {
        UI::dialog(lg(QStringLiteral("You are currently on a call")));
        return;
    }
    Q_UNUSED(isSender);
    qWarning().noquote() << "[call] no outgoing call engine; cannot call"
                         << peer.value(QStringLiteral("user_id")).toString()
                         << (isVideo ? "(video)" : "(voice)");
    UI::toast(lg(QStringLiteral("Abnormal call")));
}
