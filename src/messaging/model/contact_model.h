// Gateway of contact: the user's friends as last loaded.
#pragma once

#include "messaging/model/model_base.h"

class ContactModel : public ModelBase {
public:
    ContactModel()
        : ModelBase(QStringLiteral("contact"))
    {
    }

    // Inserts or updates the contact of the map's user_id with the keys the map holds; 0 when
    // it has no user_id.
    QCoro::Task<qint64> save(QVariantMap user) const;
    // Up to 5 contacts whose name or remark contains the keyword; the first 5 for an empty one.
    QCoro::Task<DbRows> getSearchList(QString keyword) const;
    // One-to-one chats and contacts (user_id, avatar, name, user_nick) whose title, name or
    // remark contains the keyword; all of them for an empty one.
    QCoro::Task<DbRows> getAllSearchList(QString keyword) const;

    // Every contact replaced by these, in their order, in one transaction: a reader sees the
    // old rows or the new ones. Raises when the database is closed or a row was refused.
    QCoro::Task<> replaceAll(DbRows contacts) const;

    // user_id, name, username, user_nick, avatar, phone, each as text ("" for none, numbers as
    // their decimal digits).
    DbRows format(const DbRows &rows) const override;
};
