/*
 * Keeps three copies of the friend list in step: the service's answer, the contact table and
 * Global::contactList. A sync fetches the answer, compares it with memory, rewrites the table only
 * on a difference and then refills memory from the table. Two marks guard this: contactListOwner
 * tells whose contacts memory holds, and the session epoch lets a sync notice that its session has
 * ended. The friend operations share one runner that shows the overlay, sends the request, calls
 * back and picks the refresh, so they differ only in endpoint, refresh and failure text.
 */
#include "contacts/friend_action.h"

#include "foundation/api/friend_api.h"
#include "foundation/api_value_parse.h"
#include "foundation/async_single_flight.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/ui.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/im_message_action.h"
#include "messaging/model/chat_user_model.h"
#include "messaging/model/contact_model.h"

#include <QDebug>
#include <QHash>

#include <QCoro/QCoroFuture>

#include <memory>
#include <stdexcept>

namespace {

// The fields that decide whether two contact lists are the same. A change in a field not named
// here does not by itself cause the table or memory to be rewritten.
constexpr const char *contactKeys[]
    = { "user_id", "name", "username", "user_nick", "avatar", "phone" };

// Held through a pointer so that resetContactListOwner can put a fresh flight in its place.
std::unique_ptr<AsyncSingleFlight<>> &flight()
{
    static auto f = std::make_unique<AsyncSingleFlight<>>();
    return f;
}

// Counts ended sessions, so a sync that outlived its session knows to write nothing.
quint64 &sessionEpoch()
{
    static quint64 epoch = 0;
    return epoch;
}

void markOwner()
{
    const QString owner = FriendAction::currentOwnerId();
    // With no user id known the earlier mark stays as it is, rather than being replaced by an
    // empty one.
    if (!owner.isEmpty())
        FriendAction::contactListOwner = owner;
}

// An empty list does not count as loaded, so an account without contacts goes on to the table and
// the service each time.
bool thisAccountInMemory()
{
    const QString owner = FriendAction::currentOwnerId();
    return !owner.isEmpty() && FriendAction::contactListOwner == owner
        && !Global::contactList().value().isEmpty();
}

// False when nothing is marked yet. That case differs from a foreign mark: the callers then still
// read the table.
bool anotherAccountMarked()
{
    const QString owner = FriendAction::currentOwnerId();
    return !owner.isEmpty() && FriendAction::contactListOwner
        && *FriendAction::contactListOwner != owner;
}

// The contact items of a friend-list answer; raises, before anything changed, when the answer is
// not a list of maps. Items without a user id are not stored, and a repeated id keeps its first
// place with its last values, as the table would hold them.
QVariantList contactItems(const QVariant &data)
{
    // A missing or null list in a successful answer means no friends, so the sync then empties a
    // table that had some.
    if (!data.isValid() || data.isNull())
        return {};
    if (data.metaType().id() != QMetaType::QVariantList)
        throw std::runtime_error("[friend_action] the friend list is not a list");
    DbRows raw;
    for (const QVariant &item : data.toList()) {
        const std::optional<QVariantMap> m = apiStringKeyedMap(item);
        if (!m)
            throw std::runtime_error("[friend_action] a friend list item is not a map");
        raw.append(*m);
    }
    QVariantList items;
    QHash<QString, qsizetype> at;
    for (const DbRow &item : ContactModel().format(raw)) {
        const QString id = item.value(QStringLiteral("user_id")).toString();
        if (id.isEmpty())
            continue;
        if (const auto it = at.constFind(id); it != at.cend()) {
            // The repeated item replaces the earlier one where it stands. Ids 5, 7, 5 give two
            // items: the second 5 at position 0 and 7 at position 1.
            items[*it] = item;
            continue;
        }
        at.insert(id, items.size());
        items.append(item);
    }
    return items;
}

QCoro::Task<> serverSync()
{
    // Taken before the first wait, so that an end of session at any point up to the answer shows
    // as a difference.
    const quint64 epoch = sessionEpoch();
    // The stored contacts are read first so that the comparison below is against them. Compared
    // with an empty memory, an unchanged friend list would look new and be written again. The read
    // is skipped while memory is marked for another account.
    if (Global::contactList().value().isEmpty() && !anotherAccountMarked())
        co_await FriendAction::queryList();
    const ResponseMap answer = co_await FriendApi::getFriendList();
    // A 401 comes back as a map; its missing data is no empty list.
    if (!answer.isSuccess())
        throw std::runtime_error(
            "[friend_action] friend list refused, HTTP " + std::to_string(answer.httpStatus));
    // The answer belongs to the session that asked for it, so it is dropped here, before the table
    // is replaced.
    if (epoch != sessionEpoch())
        throw std::runtime_error("[friend_action] the session ended during the sync");
    const QVariantList items = contactItems(answer.data());
    // The comparison goes by position, so the same friends in another order count as a change.
    if (!FriendAction::sameContacts(items, Global::contactList().value())) {
        DbRows rows;
        rows.reserve(items.size());
        for (const QVariant &item : items)
            rows.append(item.toMap());
        const ContactModel contacts;
        // The table is replaced before queryList runs below, because queryList fills memory from
        // the table and not from this answer.
        co_await contacts.replaceAll(rows);
        for (const DbRow &row : std::as_const(rows)) {
            QVariantMap fields;
            fields.insert(QStringLiteral("title"), apiText(row.value(QStringLiteral("name"))));
            fields.insert(QStringLiteral("avatar"), apiText(row.value(QStringLiteral("avatar"))));
            // Chat summaries are keyed by an underscore and the user id, so user 42 is "_42".
            // These updates are not awaited, and the sync goes on without their outcome.
            detached(ImMessageAction::updateChatData(
                         "_" + apiText(row.value(QStringLiteral("user_id"))), fields),
                "friend_action", "chat summary of a friend");
        }
        co_await FriendAction::queryList();
    }
    // Needed also when nothing differed: queryList is then skipped above, and the mark would still
    // be missing or name another account.
    markOwner();
}

// What follows a successful operation: an awaited friend-list sync, a chat-list reload that is not
// awaited, or nothing.
enum class Refresh { list, chatList, none };

void printFailure(const char *line, const QString &error)
{
    // A null line means the operation has no failure text of its own, and only the error is
    // printed.
    if (line)
        qWarning().noquote() << QStringLiteral("==============[api/friend_action]:")
                + QString::fromUtf8(line);
    qWarning().noquote() << "[friend_action]" << error;
}

// Raises before any request is made. It is called from inside operate's try block, so a bad id
// ends as a printed failure like a refused request.
QString userIdOf(const QVariantMap &data)
{
    const std::optional<QString> id = apiId(data.value(QStringLiteral("user_id")));
    if (!id)
        throw std::runtime_error("[friend_action] user_id is not an id");
    return *id;
}

// A QVariantMap iterates in key order, so the fields come out sorted by name and not in the order
// they were inserted.
Form formOf(const QVariantMap &data)
{
    Form form;
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        form.append({ it.key(), it.value() });
    return form;
}

using Call = std::function<QCoro::Task<ResponseMap>()>;

// Call and callback are taken by value, because the coroutine keeps its parameters alive across
// the waits while the caller's own objects may be gone.
QCoro::Task<> operate(
    Call call, FriendAction::Callback callback, Refresh refresh, const char *failLine)
{
    UI::showLoading();
    try {
        const ResponseMap answer = co_await call();
        // The overlay is taken down before the callback runs, so whatever the callback opens is
        // not covered by it.
        UI::hideLoading();
        if (!answer.isSuccess())
            throw std::runtime_error(
                "[friend_action] refused, HTTP " + std::to_string(answer.httpStatus));
        if (callback)
            callback();
        // The sync is inside the same try block: if it fails, the operation has already succeeded
        // and the callback has run, and the failure is only printed.
        if (refresh == Refresh::list)
            co_await FriendAction::updateList();
        else if (refresh == Refresh::chatList)
            detached(ImMessageAction::queryChatList(), "friend_action", "chat list reload");
    } catch (const std::exception &e) {
        UI::hideLoading();
        printFailure(failLine, QString::fromUtf8(e.what()));
    } catch (...) {
        UI::hideLoading();
        printFailure(failLine, QStringLiteral("unknown error"));
    }
}

// An operation on the path of one user id.
Call byId(QVariantMap data, QCoro::Task<ResponseMap> (*endpoint)(QString))
{
    // The id is read when the call is run, not when it is built, so an invalid one is raised where
    // operate can catch it.
    return [data = std::move(data), endpoint]() { return endpoint(userIdOf(data)); };
}

} // namespace

QString FriendAction::currentOwnerId()
{
    const QVariantMap &user = Global::userInfo().value();
    for (const char *key : { "userDataId", "user_id", "id" }) {
        const QVariant v = user.value(QLatin1String(key));
        // The first key with a non-null value decides, even if its text is empty after trimming;
        // later keys are not tried then.
        if (v.isValid() && !v.isNull())
            return apiText(v).trimmed();
    }
    return QString();
}

bool FriendAction::sameContacts(const QVariantList &a, const QVariantList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // An entry that is not a map makes the lists unequal, which leads to a rewrite rather than
        // to a false match.
        if (a.at(i).metaType().id() != QMetaType::QVariantMap
            || b.at(i).metaType().id() != QMetaType::QVariantMap)
            return false;
        const QVariantMap x = a.at(i).toMap();
        const QVariantMap y = b.at(i).toMap();
        for (const char *key : contactKeys) {
            // Values are compared as text, so a number on one side and the same digits as text on
            // the other are no difference.
            if (apiText(x.value(QLatin1String(key))) != apiText(y.value(QLatin1String(key))))
                return false;
        }
    }
    return true;
}

QCoro::Task<> FriendAction::updateList()
{
    QFuture<void> running = flight()->run(&serverSync);
    co_await running;
}

QCoro::Task<> FriendAction::queryList()
{
    ModelQuery q;
    q.orderBy = "id";
    const ContactModel contacts;
    const DbRows rows = co_await contacts.getData(std::move(q));
    QVariantList list;
    list.reserve(rows.size());
    for (const DbRow &row : rows)
        list.append(row);
    // A list that reads the same is not set again, but the owner is marked in both cases, since
    // the rows may be the first ones read for this account.
    if (!sameContacts(list, Global::contactList().value()))
        Global::contactList().set(std::move(list));
    markOwner();
}

QCoro::Task<> FriendAction::ensureListLoaded()
{
    if (thisAccountInMemory())
        co_return;
    if (!anotherAccountMarked()) {
        co_await queryList();
        // Rows found in the table end the work here; an empty table leads on to the service.
        if (thisAccountInMemory())
            co_return;
    }
    // Signed in, the user info not loaded yet: the sign-in syncs the contacts once it is, and a
    // sync of its own here would be the second.
    if (Global::isLogin() && !UserAction::initDone)
        co_return;
    co_await updateList();
}

QCoro::Task<> FriendAction::ensureListChecked()
{
    // Puts the stored contacts on screen before the slower request. Unlike ensureListLoaded, a
    // list found here does not end the work.
    if (!thisAccountInMemory() && !anotherAccountMarked())
        co_await queryList();
    // The tab shown during the sign-in leaves the sync to the sign-in, as ensureListLoaded does.
    if (Global::isLogin() && !UserAction::initDone)
        co_return;
    co_await updateList();
}

QCoro::Task<> FriendAction::updateUserInfo(QVariantMap user)
{
    const QVariantMap chat = ChatLogic::getLastChatInfo();
    // Without an id the text below is empty and the chat key would be a bare "_", so the steps
    // that use either are guarded by this flag.
    const bool hasId = user.contains(QStringLiteral("id"));
    const QString id = apiText(user.value(QStringLiteral("id")));
    if (hasId)
        user.insert(QStringLiteral("user_id"), id);
    else if (user.contains(QStringLiteral("user_id")))
        user.insert(QStringLiteral("user_id"), apiText(user.value(QStringLiteral("user_id"))));
    QString title = apiText(user.value(QStringLiteral("name")));
    if (title.isEmpty())
        title = apiText(user.value(QStringLiteral("title")));
    const QString chatKey = "_" + id;

    if (hasId && apiText(chat.value(QStringLiteral("uuid"))) == chatKey) {
        QVariantMap info;
        info.insert(QStringLiteral("uuid"), chatKey);
        info.insert(QStringLiteral("title"), title);
        for (const char *key : { "avatar", "is_friend", "is_black", "is_top", "remind", "bio" }) {
            const QString k = QLatin1String(key);
            // Only keys the fetched map has are passed on, so a partial answer does not send empty
            // values for the others.
            if (user.contains(k))
                info.insert(k, user.value(k));
        }
        ChatLogic::setInfo(info);
    }
    const QString cacheKey = "user_" + id;
    // Refreshes an entry the cache already has; a user not cached is not added.
    if (hasId && Global::hasChatUserInfo(cacheKey))
        Global::chatUserInfo(cacheKey).set(user);

    // Awaited, so if the row cannot be stored the error leaves here and neither the sync nor the
    // summary update is started.
    co_await ImMessageAction::userModel().save(user);
    detached(updateList(), "friend_action", "friend list sync");

    if (hasId) {
        const auto flag = [&](const char *key) {
            const QVariant v = user.value(QLatin1String(key));
            // Only a bool that is true gives 1. A missing key, a number or a text gives 0.
            return v.metaType().id() == QMetaType::Bool && v.toBool() ? 1 : 0;
        };
        QVariantMap fields;
        fields.insert(QStringLiteral("title"), title);
        fields.insert(QStringLiteral("avatar"), apiText(user.value(QStringLiteral("avatar"))));
        fields.insert(QStringLiteral("is_top"), flag("is_top"));
        fields.insert(QStringLiteral("remind"), flag("remind"));
        // Awaited so that the chat-list reload below starts after the new summary is stored.
        co_await ImMessageAction::updateChatData(chatKey, fields);
    }
    detached(ImMessageAction::queryChatList(), "friend_action", "chat list reload");
}

QCoro::Task<> FriendAction::add(QVariantMap data, Callback callback)
{
    Call call = [form = formOf(data)]() { return FriendApi::addFriend(form); };
    co_await operate(std::move(call), std::move(callback), Refresh::list, "添加联系人失败");
}

QCoro::Task<> FriendAction::deleteFriend(QVariantMap data, Callback callback)
{
    co_await operate(byId(std::move(data), &FriendApi::deleteFriend), std::move(callback),
        Refresh::list, "删除联系人失败");
}

QCoro::Task<> FriendAction::addToBlack(QVariantMap data, Callback callback)
{
    co_await operate(byId(std::move(data), &FriendApi::friendAddToBlack), std::move(callback),
        Refresh::list, "添加黑名单失败");
}

QCoro::Task<> FriendAction::removeFromBlack(QVariantMap data, Callback callback)
{
    co_await operate(byId(std::move(data), &FriendApi::friendRemoveFromBlack), std::move(callback),
        Refresh::list, "移出黑名单失败");
}

QCoro::Task<> FriendAction::top(QVariantMap data, Callback callback)
{
    // Pinning touches the chat list and not the contacts, so the chat list is reloaded and no
    // friend sync runs. The same holds for cancelTop, remind and notRemind.
    co_await operate(byId(std::move(data), &FriendApi::friendSetTop), std::move(callback),
        Refresh::chatList, nullptr);
}

QCoro::Task<> FriendAction::cancelTop(QVariantMap data, Callback callback)
{
    co_await operate(byId(std::move(data), &FriendApi::friendCancelTop), std::move(callback),
        Refresh::chatList, nullptr);
}

QCoro::Task<> FriendAction::remind(QVariantMap data, Callback callback)
{
    co_await operate(byId(std::move(data), &FriendApi::friendSetRemind), std::move(callback),
        Refresh::chatList, nullptr);
}

QCoro::Task<> FriendAction::notRemind(QVariantMap data, Callback callback)
{
    co_await operate(byId(std::move(data), &FriendApi::friendCancelRemind), std::move(callback),
        Refresh::chatList, nullptr);
}

QCoro::Task<> FriendAction::remark(Form form, Callback callback)
{
    // Takes a ready Form instead of a map, since formOf would sort the fields by key and lose the
    // caller's order.
    Call call = [form = std::move(form)]() { return FriendApi::friendSetRemark(form); };
    co_await operate(std::move(call), std::move(callback), Refresh::none, nullptr);
}

QCoro::Task<ResponseMap> FriendAction::blackList()
{
    // Does not go through operate: there is no overlay, and a refused answer or an exception
    // reaches the caller.
    co_return co_await FriendApi::getFriendBlackList();
}

void FriendAction::resetContactListOwner()
{
    // All three steps belong together. Without the new epoch a late answer could be stored after
    // logout, and without the new flight the next account's first sync could join the old run and
    // share its failure.
    contactListOwner.reset();
    ++sessionEpoch();
    // A sync still running finishes on its own; nobody joins it any more.
    flight() = std::make_unique<AsyncSingleFlight<>>();
}
