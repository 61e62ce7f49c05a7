#include "chat/chat_page_stand_in.h"

#include "foundation/detached_task.h"
#include "messaging/chat_logic.h"

#include <QUuid>

ChatPageStandIn::ChatPageStandIn(const QVariantMap &chat, QWidget *parent)
    : PlaceholderPage(QStringLiteral("ChatPage"), QStringLiteral("/pages/chat"), chat, parent)
    , m_pageKey(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    const QVariantMap info = ChatLogic::init(m_pageKey, chat);
    detached(ChatLogic::queryInitialMessage(info), "chat", "first messages of the open chat");
}

ChatPageStandIn::~ChatPageStandIn()
{
    ChatLogic::dispose(m_pageKey);
}
