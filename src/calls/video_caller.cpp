#include "calls/video_caller.h"

bool VideoCaller::isMyToken(const QString &text)
{
    return !callToken.isEmpty() && text == callToken;
}

void VideoCaller::clear()
{
    callToken.clear();
    isCalling = false;
}
