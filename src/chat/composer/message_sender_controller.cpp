#include "chat/composer/message_sender_controller.h"

#include "chat/composer/message_sender.h"
#include "foundation/detached_task.h"

#include <QApplication>
#include <QDebug>
#include <QJsonDocument>

void MessageSenderController::attach(MessageSender *sender, SendCallback send)
{
    m_sender = sender;
    m_send = std::move(send);
}

MessageSender *MessageSenderController::sender() const
{
    return static_cast<MessageSender *>(m_sender.data());
}

void MessageSenderController::closeAll()
{
    if (QWidget *w = QApplication::focusWidget())
        w->clearFocus();
    closeTool();
    closeEmoji();
}

void MessageSenderController::closeTool()
{
    if (m_sender)
        emit toolClosing();
}

void MessageSenderController::closeEmoji()
{
    if (m_sender)
        emit emojiClosing();
}

void MessageSenderController::focus()
{
    if (m_sender)
        sender()->focusInput();
}

namespace {
QCoro::Task<> uploadAndSend(QVariantMap stored)
{
    try {
        co_await ImMessageAction::sendFileMsg(std::move(stored));
    } catch (const std::exception &e) {
        // The engine has marked the message failed; its bubble offers the resend.
        qWarning().noquote() << "==================文件类消息发送失败" << e.what();
    } catch (...) {
        qWarning().noquote() << "==================文件类消息发送失败";
    }
}

// File messages go out in the order they were made, one upload after the other: a small file
// picked after a large one must not reach the peer first.
QList<QVariantMap> &waitingUploads()
{
    static QList<QVariantMap> waiting;
    return waiting;
}

bool &uploading()
{
    static bool running = false;
    return running;
}

QCoro::Task<> uploadInTurn()
{
    uploading() = true;
    while (!waitingUploads().isEmpty())
        co_await uploadAndSend(waitingUploads().takeFirst());
    uploading() = false;
}

void queueUpload(const QVariantMap &stored)
{
    waitingUploads().append(stored);
    if (!uploading())
        detached(uploadInTurn(), "composer", "file message upload");
}
} // namespace

QCoro::Task<> MessageSenderController::sendFileMessage(QString type, QVariantMap content)
{
    if (!m_send)
        co_return;
    const SendCallback send = m_send; // outlives this handle while it runs
    QVariantMap message;
    message.insert(QStringLiteral("type"), type);
    message.insert(QStringLiteral("data"),
        QString::fromUtf8(QJsonDocument::fromVariant(content).toJson(QJsonDocument::Compact)));
    message.insert(QStringLiteral("action"), QStringLiteral("send"));
    const ImMessageAction::CustomerSend upload
        = [](const QVariantMap &stored) { queueUpload(stored); };
    co_await send(std::move(message), upload);
}
