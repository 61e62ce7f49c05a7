// The composer's file tool: picks files and hands them to file sending for the open chat.
#pragma once

#include "chat/composer/message_pc_tool.h"

#include <QPointer>
#include <QVariantMap>

#include <qcorotask.h>

class MessageSenderController;

class FileTool : public MessagePcTool {
    Q_OBJECT
public:
    FileTool(
        const QVariantMap &chat, MessageSenderController *controller, QWidget *parent = nullptr);

    void setChat(const QVariantMap &chat) { m_chat = chat; }
    // What a tap runs: pick (several allowed, none capped) and send.
    QCoro::Task<> pickAndSend();

private:
    QVariantMap m_chat;
    QPointer<MessageSenderController> m_controller;
};
