// The group operations: create, invite, join, remove members, mute a member, and the
// administrator role. No state; each call shows the loading overlay, calls one endpoint and runs
// the callback only when the service accepted it.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

#include <qcorotask.h>

class ContactSelectPage;

class GroupAction {
public:
    using Callback = std::function<void()>;

    // Asks for the group's name, creates the group with the `user_id`s of `members` and opens its
    // chat; returns at once. A failure keeps the name dialog open and shows the service's
    // message above it.
    static void createGroup(QVariantList members);
    // Opens the contact picker; a selection invites the picked users to the group.
    static void invite(QString groupId, Callback callback = {});

    // Operations that end when the call has ended. A refused call (a 401 included) runs no
    // callback; the REST client has shown its message (none for `deleteMembers`).
    static QCoro::Task<> inviteMembers(
        QString groupId, QVariantList members, Callback callback = {});
    static QCoro::Task<> join(QString groupId, Callback callback = {});
    // `form`: `group_id`, `members` (user ids to remove).
    static QCoro::Task<> deleteMembers(QVariantMap form, Callback callback = {});
    // `form`: `id` (the group), `user_id`, `value` (true mutes).
    static QCoro::Task<> setGroupMemberStopChat(QVariantMap form, Callback callback = {});
    // `form`: `group_id`, `user_id`.
    static QCoro::Task<> setAdmin(QVariantMap form, Callback callback = {});
    static QCoro::Task<> cancelAdmin(QVariantMap form, Callback callback = {});

    // The `user_id`s of user or contact maps, in order, each once; maps without one are skipped.
    static QStringList memberIds(const QVariantList &members);

    // The name dialog's text field takes at most this many characters.
    static constexpr int maxNameLength = 50;

private:
    static QCoro::Task<> markMembersIn(QPointer<ContactSelectPage> page, QString groupId);
};
