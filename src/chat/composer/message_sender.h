// The composer at the foot of the chat page: a drag handle for its height, the tool row and the
// text field, or the "No speech allowed" bar where the user may not write in a group.
#pragma once

#include "chat/composer/message_sender_controller.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class DragAbleDivider;
class DropInput;
class MessageInput;
class MessagePcTools;
class NotifierBase;
class QStackedLayout;

class MessageSender : public QWidget {
    Q_OBJECT
public:
    using SendCallback = MessageSenderController::SendCallback;

    // Heights in logical pixels.
    static constexpr int kStartHeight = 150;
    static constexpr int kMinHeight = 80;
    static constexpr int kMaxHeight = 300;
    static constexpr QRgb kBackground = 0xFFF6F9FB;
    static constexpr QRgb kBorder = 0xFFE0E0E0;

    MessageSender(
        MessageSenderController *controller, SendCallback send, QWidget *parent = nullptr);
    ~MessageSender() override;

    // The muted-bar rule: a group chat (a missing group id counts as one) that stops members'
    // speech, for a user who is neither its creator nor an admin.
    static bool stopChat(const QVariantMap &chat);

    const QVariantMap &chat() const { return m_chat; }
    bool isMuted() const;
    int composerHeight() const { return m_height; }
    bool canGrow() const { return m_grow; }
    bool canShrink() const { return m_shrink; }
    QString message() const { return m_message; }

    MessageInput *input() const { return m_input; }
    MessagePcTools *tools() const { return m_tools; }
    DragAbleDivider *divider() const { return m_divider; }
    DropInput *dropInput() const { return m_drop; }
    QWidget *mutedBar() const { return m_muted; }
    MessageSenderController *controller() const { return m_controller; }

    void focusInput();
    // One vertical step of the drag handle (negative upward).
    void resizeBy(qreal dy);
    // Sends the text as typed (not trimmed) unless it is empty, then empties the field.
    void sendTextMessage(const QString &text);

private:
    void onChatInfoChange();
    void applyChat();
    void applyHeight();

    QPointer<MessageSenderController> m_controller;
    SendCallback m_send;
    QVariantMap m_chat;
    QPointer<NotifierBase> m_info;
    QString m_message;
    int m_height = kStartHeight;
    bool m_grow = true;
    bool m_shrink = true;

    QStackedLayout *m_stack;
    QWidget *m_muted;
    DropInput *m_drop;
    QWidget *m_block;
    DragAbleDivider *m_divider;
    MessagePcTools *m_tools;
    MessageInput *m_input;
};
