// The outgoing road of the messaging engine: own messages stored and sent, the queue of frames the
// service has not confirmed (fail_message), and the resend check that sends them again. Made once
// with the engine, with the store, the conversations and the file sending it hands media to.
#pragma once

#include "messaging/conversations.h"
#include "messaging/message_socket.h"
#include "messaging/messaging_store.h"
#include "messaging/socket/frame_json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>

class QTimer;

class OutgoingQueue {
public:
    // Sends a message in place of the socket (a caller's own road for it).
    using CustomerSend = std::function<void(const QVariantMap &message)>;
    // Uploads and sends a stored media message.
    using SendFile = std::function<QCoro::Task<>(QVariantMap row)>;

    OutgoingQueue(MessagingStore &store, Conversations &conversations, MessageSocket &socket,
        SendFile sendFile);
    OutgoingQueue(const OutgoingQueue &) = delete;
    OutgoingQueue &operator=(const OutgoingQueue &) = delete;

    QCoro::Task<> send(QVariantMap message, QVariantMap chat = {}, CustomerSend customerSend = {});
    QCoro::Task<> sendSocketMessage(QVariantMap message, bool saveFailTask = true);
    QCoro::Task<> saveFailMessage(QVariantMap message);
    QCoro::Task<qint64> deleteFailMessage(QString uuid);
    QCoro::Task<> checkTimeoutMessage();
    QCoro::Task<> sendMessage(QVariantMap row);
    QCoro::Task<> reSendMessage(QVariantMap message);
    static FrameFields chatFrameFields(const QVariantMap &message);

    // One resend check now, then one every MessagingSettings::resendIntervalMs.
    void restartResendCheck();
    // Logout: the timer stopped, the window back at the queue's start.
    void dispose();
    bool isResendTimerActive();
    bool isResendRunning() const { return m_resendRunning; }

private:
    QTimer &resendTimer();

    MessagingStore &m_store;
    Conversations &m_conversations;
    MessageSocket &m_socket;
    SendFile m_sendFile;
    // Made on first use and kept to the end of the process, as the engine is.
    QTimer *m_resendTimer = nullptr;
    bool m_resendRunning = false;
    // The id of the queue row the last resend check sent last.
    qint64 m_resendCursor = 0;
};
