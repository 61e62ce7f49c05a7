#include "chat/send_message_page.h"

#include "foundation/lg.h"
#include "foundation/ui.h"
#include "messaging/chat_logic.h"
#include "messaging/im_message_action.h"
#include "messaging/model/chat_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

namespace {

QCoro::Task<> refreshOpenChat(QVariantMap chat)
{
    try {
        co_await ChatLogic::queryLastMessage(std::move(chat));
    } catch (const std::exception &e) {
        qWarning("[chat] open chat not refreshed: %s", e.what());
    }
}

} // namespace

SendMessagePage::SendMessagePage(QVariantList chats, QVariantMap message, QString text,
    bool cannotSend, std::function<void()> onSent, QWidget *parent)
    : QWidget(parent)
    , m_chats(std::move(chats))
    , m_message(std::move(message))
    , m_text(std::move(text))
    , m_cannotSend(cannotSend)
    , m_onSent(std::move(onSent))
{
    auto *column = new QVBoxLayout(this);
    column->addWidget(new QLabel(lg(QStringLiteral("Send to:")), this));
    QStringList titles;
    for (const QVariant &c : std::as_const(m_chats))
        titles << c.toMap().value(QStringLiteral("title")).toString();
    column->addWidget(new QLabel(titles.join(QStringLiteral(", ")), this));
    auto *preview
        = new QLabel(ChatModel::chatContent(m_message.value(QStringLiteral("type")).toString(),
                         m_message.value(QStringLiteral("data")).toString()),
            this);
    preview->setWordWrap(true);
    column->addWidget(preview);
    m_input = new QLineEdit(m_text, this);
    m_input->setPlaceholderText(lg(QStringLiteral("Send another message")));
    connect(m_input, &QLineEdit::textChanged, this, [this](const QString &t) { m_text = t; });
    column->addWidget(m_input);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(lg(QStringLiteral("Cancel")), this);
    auto *sendButton = new QPushButton(lg(QStringLiteral("Send")), this);
    buttons->addWidget(cancel);
    buttons->addWidget(sendButton);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { UI::closePopup(this); });
    connect(sendButton, &QPushButton::clicked, this, [this] { send(); });
}

void SendMessagePage::setExtraText(const QString &text)
{
    m_input->setText(text);
}

QCoro::Task<> SendMessagePage::send()
{
    if (m_cannotSend) {
        UI::dialog(lg(QStringLiteral("This message cannot be send")));
        co_return;
    }
    QPointer<SendMessagePage> self(this);
    const QVariantList chats = m_chats;
    const QVariantMap message = m_message;
    const QString extra = m_text;
    const QString type = message.value(QStringLiteral("type")).toString();
    const bool viaFile = type == QLatin1String("image") || type == QLatin1String("video")
        || type == QLatin1String("file");
    // A received message's local paths never leave this device: the remote copy goes instead.
    const QString data = ImMessageAction::forwardData(message);
    UI::showLoading(lg(QStringLiteral("Sending")));
    try {
        for (const QVariant &entry : chats) {
            const QVariantMap chat = entry.toMap();
            if (viaFile) {
                QVariantMap copy { { QStringLiteral("uuid"),
                                       QUuid::createUuid().toString(QUuid::WithoutBraces) },
                    { QStringLiteral("data"), data }, { QStringLiteral("type"), type } };
                co_await ImMessageAction::sendFileMsg(std::move(copy), chat);
            } else {
                QVariantMap copy { { QStringLiteral("data"), data },
                    { QStringLiteral("type"), type },
                    { QStringLiteral("action"), QStringLiteral("send") } };
                co_await ImMessageAction::send(std::move(copy), chat);
            }
            if (!extra.isEmpty()) {
                QVariantMap text { { QStringLiteral("data"), extra },
                    { QStringLiteral("type"), QStringLiteral("text") },
                    { QStringLiteral("action"), QStringLiteral("send") } };
                co_await ImMessageAction::send(std::move(text), chat);
            }
            refreshOpenChat(chat);
        }
    } catch (const std::exception &e) {
        qWarning("[chat] forward failed: %s", e.what());
        UI::hideLoading();
        UI::dialog(lg(QStringLiteral("Send failed")));
        co_return;
    }
    UI::hideLoading();
    UI::toast(lg(QStringLiteral("Send successfully")));
    if (!self)
        co_return;
    const auto onSent = m_onSent;
    UI::closePopup(this);
    if (onSent)
        onSent();
}
