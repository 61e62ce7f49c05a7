#include "calls/quil_call.h"

#include "calls/video_caller.h"

QString cancelTypeName(CancelType type)
{
    switch (type) {
    case CancelType::cancel:
        return QStringLiteral("cancel");
    case CancelType::failed:
        return QStringLiteral("failed");
    case CancelType::refuse:
        return QStringLiteral("refuse");
    case CancelType::stop:
        return QStringLiteral("stop");
    case CancelType::timeout:
        return QStringLiteral("timeout");
    }
    return QString();
}

QuilCall &QuilCall::getInstance()
{
    static auto *instance = new QuilCall();
    return *instance;
}

void QuilCall::cancel(bool send, CancelType type)
{
    // No media, timers or records exist yet: closing the call is forgetting it.
    VideoCaller::clear();
    emit cancelled(send, type);
}

void QuilCall::stop()
{
    VideoCaller::clear();
    emit stopped();
}

void QuilCall::handleSignal(const QVariantMap &message)
{
    emit signalReceived(message);
}
