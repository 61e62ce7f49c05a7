// The chat page's scroll handle that the open-chat state holds: where the list stands from its
// newest end, and the animated scroll to the newest message.
#pragma once

#include "messaging/chat_logic.h"

#include <QList>
#include <QPointer>

class ChatMessageView;
class QPropertyAnimation;

class ChatMessageScroll : public ChatScrollController {
    Q_OBJECT
public:
    using ChatScrollController::ChatScrollController;

    void attach(ChatMessageView *view);
    void detach(ChatMessageView *view);

    bool hasSinglePosition() const override;
    qreal offset() const override;
    // Animates the list to `offset` from the newest end with an ease curve.
    void animateTo(qreal offset, std::chrono::milliseconds duration) override;

private:
    QList<QPointer<ChatMessageView>> m_views;
    QPointer<QPropertyAnimation> m_animation;
};
