// Gateway of chat_user: display data of the users met in one-to-one chats.
#pragma once

#include "messaging/model/model_base.h"

class ChatUserModel : public ModelBase {
public:
    ChatUserModel()
        : ModelBase(QStringLiteral("chat_user"))
    {
    }

    // Inserts or updates the row of the map's user_id with the keys the map holds; 0 without one.
    QCoro::Task<qint64> save(QVariantMap user) const;

    // id, user_id, name, avatar, phone, bio, created_at as stored.
    DbRows format(const DbRows &rows) const override;
};
