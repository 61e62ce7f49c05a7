/*
 * Runs the file choice and the sending as one coroutine, which a tap starts without waiting for
 * it.
 */
#include "chat/composer/file_tool.h"

#include "chat/composer/message_sender_controller.h"
#include "chat/files/file_action.h"
#include "chat/files/file_send_action.h"
#include "foundation/detached_task.h"

FileTool::FileTool(const QVariantMap &chat, MessageSenderController *controller, QWidget *parent)
    : MessagePcTool([this] { detached(pickAndSend(), "composer", "file tool"); },
        QStringLiteral("assets/images/file.png"), parent)
    , m_chat(chat)
    , m_controller(controller)
{
}

QCoro::Task<> FileTool::pickAndSend()
{
    QPointer<FileTool> self(this);
    QVariantMap options;
    options.insert(QStringLiteral("type"), QStringLiteral("any"));
    options.insert(QStringLiteral("count"), 9);
    const QStringList files = co_await FileAction::chooseFile(options);
    // The tool can be destroyed while the choice is pending, so self is tested before a member is
    // read. m_chat is read after the choice, so a setChat made meanwhile decides the chat.
    if (!self || files.isEmpty())
        co_return;
    const QPointer<MessageSenderController> controller = m_controller;
    co_await FileSendAction::sendFiles(files, m_chat, controller);
}
