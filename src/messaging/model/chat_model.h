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

    // One-line preview of a message: the text itself, or a bracketed kind for media and tips.
    static QString chatContent(const QString &type, const QString &content);
};
