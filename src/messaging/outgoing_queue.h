// The outgoing road behind ImMessageAction: own messages stored and sent, the queue of frames the
// service has not confirmed (fail_message), and the resend check that sends them again.
#pragma once

#include "messaging/im_message_action.h"

class OutgoingQueue {
public:
    static QCoro::Task<> send(QVariantMap message, QVariantMap chat = {},
        ImMessageAction::CustomerSend customerSend = {});
    static QCoro::Task<> sendSocketMessage(QVariantMap message, bool saveFailTask = true);
    static QCoro::Task<> saveFailMessage(QVariantMap message);
    static QCoro::Task<qint64> deleteFailMessage(QString uuid);
    static QCoro::Task<> checkTimeoutMessage();
    static QCoro::Task<> sendMessage(QVariantMap row);
    static QCoro::Task<> reSendMessage(QVariantMap message);
    static FrameFields chatFrameFields(const QVariantMap &message);

    // One resend check now, then one every ImMessageAction::resendIntervalMs.
    static void restartResendCheck();
    // Logout: the timer stopped, the window back at the queue's start.
    static void dispose();
    static bool isResendTimerActive();
    static bool isResendRunning();
};
