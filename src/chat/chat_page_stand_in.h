// What "/pages/chat" opens until the chat page is built: the route's placeholder, which already
// takes part in the open-chat state, so that the conversation list marks the open chat's row
// and opening a chat marks it read as the chat page will.
#pragma once

#include "foundation/placeholder_page.h"

class ChatPageStandIn : public PlaceholderPage {
    Q_OBJECT
public:
    // `params`: the route's parameters, each name with the list of its values.
    explicit ChatPageStandIn(const QVariantMap &params, QWidget *parent = nullptr);
    ~ChatPageStandIn() override;

    QString pageKey() const { return m_pageKey; }

private:
    QString m_pageKey;
};
