// The signed-in user's friend list kept in step with the service, and the friend operations.
#pragma once

#include "foundation/request.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include <qcorotask.h>

class FriendAction {
public:
    using Callback = std::function<void()>;

    // The account whose contacts Global::contactList holds; none until a load, and after logout.
    static inline std::optional<QString> contactListOwner;

    // Friend-list sync, single flight: calls while one runs share it and its outcome. Raises
    // when the sync fails (a 401 and a malformed list included); then nothing has changed.
    static QCoro::Task<> updateList();
    // The contact table into Global::contactList when they differ; marks the owner.
    static QCoro::Task<> queryList();
    // Makes Global::contactList hold this account's contacts: memory, else the table, else the
    // service.
    static QCoro::Task<> ensureListLoaded();
    // What the Contacts tab runs each time it shows: the list the device holds at once (memory,
    // else the table), then one sync with the service, which rewrites only a change. The other
    // side of a friendship changes it without any notice reaching this client.
    static QCoro::Task<> ensureListChecked();
    // Spreads a freshly fetched user map to the open chat, the chat-users cache, the chat_user
    // table, the chat summary and the friend list. Its `id` becomes `user_id` (decimal text).
    // Raises when the chat_user row or the summary cannot be stored.
    static QCoro::Task<> updateUserInfo(QVariantMap user);

    // Friend operations: the loading overlay, one request, then `callback` and the refresh only
    // on success. A failure (a 401 answer included) is printed to the console and not raised.
    static QCoro::Task<> add(QVariantMap data, Callback callback = {});
    static QCoro::Task<> deleteFriend(QVariantMap data, Callback callback = {});
    static QCoro::Task<> addToBlack(QVariantMap data, Callback callback = {});
    static QCoro::Task<> removeFromBlack(QVariantMap data, Callback callback = {});
    static QCoro::Task<> top(QVariantMap data, Callback callback = {});
    static QCoro::Task<> cancelTop(QVariantMap data, Callback callback = {});
    static QCoro::Task<> remind(QVariantMap data, Callback callback = {});
    static QCoro::Task<> notRemind(QVariantMap data, Callback callback = {});
    // The remark form, its fields in the editor's order (user_id, name, tag, phone, remark); no
    // sync afterwards.
    static QCoro::Task<> remark(Form form, Callback callback = {});
    // The blacklist answer, fetched without an error toast.
    static QCoro::Task<ResponseMap> blackList();

    // The signed-in user's id as trimmed text: userDataId, else user_id, else id; "" for none.
    static QString currentOwnerId();
    // Equal when, position by position, the six contact keys hold the same text.
    static bool sameContacts(const QVariantList &a, const QVariantList &b);

    // The session ended: no owner, and a sync still running writes nothing and is joined by
    // nobody.
    static void resetContactListOwner();
};
