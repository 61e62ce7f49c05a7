// The composer's handle: what the chat page and file sending reach the composer through.
#pragma once

#include "messaging/im_message_action.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>

#include <qcorotask.h>

class MessageSender;

class MessageSenderController : public QObject {
    Q_OBJECT
public:
    using SendCallback = std::function<QCoro::Task<>(
        QVariantMap message, ImMessageAction::CustomerSend customerSend)>;

    using QObject::QObject;

    // Set by the composer when it starts. The send callback stays after the composer ends, so a
    // file send begun before still reaches the same chat.
    void attach(MessageSender *sender, SendCallback send);
    MessageSender *sender() const;
    bool isAttached() const { return static_cast<bool>(m_send); }

    // Drops the keyboard focus and closes the composer's popups.
    void closeAll();
    void closeTool();
    void closeEmoji();
    // Gives the keyboard focus to the composer's text field.
    void focus();
    // Sends one file message through the send callback, with an upload step of its own; completes
    // when the callback does. Does nothing before a composer started.
    QCoro::Task<> sendFileMessage(QString type, QVariantMap content);

signals:
    void toolClosing();
    void emojiClosing();

private:
    QPointer<QWidget> m_sender;
    SendCallback m_send;
};
