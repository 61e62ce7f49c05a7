// Gateway of message_list: the stored messages.
#pragma once

#include "messaging/model/model_base.h"

class MessageModel : public ModelBase {
public:
    MessageModel()
        : ModelBase(QStringLiteral("message_list"))
    {
    }

    // Rows to message maps: content as data, msg_type as type, status as a MessageStatus.
    DbRows format(const DbRows &rows) const override;
};
