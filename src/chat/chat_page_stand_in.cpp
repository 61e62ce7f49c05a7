/*
 * Registers the open chat under a key made for each page and asks for its first messages; the
 * destructor releases the state under that same key.
 */
#include "chat/chat_page_stand_in.h"

#include "foundation/detached_task.h"
#include "messaging/chat_logic.h"

#include <QUuid>

ChatPageStandIn::ChatPageStandIn(const QVariantMap &params, QWidget *parent)
    : PlaceholderPage(QStringLiteral("ChatPage"), QStringLiteral("/pages/chat"), params, parent)
    , m_pageKey(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // A page reads the first value of each parameter.
    QVariantMap chat;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        chat.insert(it.key(), it.value().toStringList().value(0));
    // Must come before the query, which takes the map that init() returns.
    const QVariantMap info = ChatLogic::init(m_pageKey, chat);
    detached(ChatLogic::queryInitialMessage(info), "chat", "first messages of the open chat");
}

ChatPageStandIn::~ChatPageStandIn()
{
    ChatLogic::dispose(m_pageKey);
}
