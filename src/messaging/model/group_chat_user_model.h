// Gateway of group_chat_user: display data of the members met in group chats.
#pragma once

#include "messaging/model/model_base.h"

class GroupChatUserModel : public ModelBase {
public:
    GroupChatUserModel()
        : ModelBase(QStringLiteral("group_chat_user"))
    {
    }

    // Inserts or updates the member of the map's group_id and user_id (both needed, else 0) with
    // the keys the map holds; flag stays unset on this path.
    QCoro::Task<qint64> save(QVariantMap member) const;

    // id, group_id, user_id, name, avatar, created_at as stored.
    DbRows format(const DbRows &rows) const override;
};
