// Gateway of chat_list: the conversation summaries.
#pragma once

#include "messaging/model/model_base.h"

class ChatModel : public ModelBase {
public:
    ChatModel()
        : ModelBase(QStringLiteral("chat_list"))
    {
    }

    // Rows to chat summary maps.
    DbRows format(const DbRows &rows) const override;
};
