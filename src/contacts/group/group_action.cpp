/*
 * Turns a request about a group into one service call and deals with its outcome. Most entry
 * points pack their arguments into a Call that operate() runs between showing and hiding the
 * loading overlay. Creating a group takes its own path: a name dialog, then create(), which
 * reports failures in a dialog, then openNewGroup(), which prepares the chat row and opens the
 * chat. Inviting starts in a contact picker, which is marked with the current members while it is
 * already open. No state is kept between calls, so whatever must survive a suspension is a
 * parameter, a local or a lambda capture.
 */
#include "contacts/group/group_action.h"

#include "contacts/contact_select_page.h"
#include "contacts/group/group_values.h"
#include "foundation/api/chat_api.h"
#include "foundation/api_value_parse.h"
#include "foundation/app_router.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/request.h"
#include "foundation/ui.h"
#include "messaging/chat_logic.h"
#include "messaging/im_message_action.h"
#include "shell/components/input_field.h"

#include <QDebug>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

// The user ids of a form's list, in order, each once.
QStringList idsOf(const QVariant &v)
{
    QStringList out;
    // A form may carry its ids as a string list or as a list of variants; both are brought to one
    // type here.
    const QVariantList list = v.metaType().id() == QMetaType::QStringList
        ? QVariantList(v.toStringList().cbegin(), v.toStringList().cend())
        : v.toList();
    for (const QVariant &item : list) {
        const QString id = apiText(item);
        // The list a, empty, a, b gives a, b: blanks are dropped and the first place of a repeated
        // id is kept.
        if (!id.isEmpty() && !out.contains(id))
            out.append(id);
    }
    return out;
}

// The common shape: overlay, one call, callback only on an accepted answer.
using Call = std::function<QCoro::Task<ResponseMap>()>;

// A call about one member: the form's group_id and user_id handed to `api`.
Call memberCall(const QVariantMap &form, QCoro::Task<ResponseMap> (*api)(QString, QString))
{
    // Both ids are read out now, so the returned call owns its strings and does not depend on the
    // caller's form staying alive.
    const QString groupId = apiText(form.value(QStringLiteral("group_id")));
    const QString userId = apiText(form.value(QStringLiteral("user_id")));
    return [groupId, userId, api] { return api(groupId, userId); };
}

// The call and the callback are taken by value and so live in the coroutine frame until it ends.
// The label is a bare pointer read after a suspension, so pass a string literal.
QCoro::Task<> operate(Call call, GroupAction::Callback callback, const char *what)
{
    UI::showLoading();
    try {
        // The call is a parameter of this coroutine, so the ids its lambda captured outlive the
        // wait.
        const ResponseMap answer = co_await call();
        UI::hideLoading();
        // A 401 comes back as an answer: the session ends, and nothing here changes.
        if (!answer.isSuccess()) {
            qWarning().noquote() << "[group_action]" << what << "refused, HTTP"
                                 << answer.httpStatus;
            co_return;
        }
    } catch (const std::exception &e) {
        UI::hideLoading();
        qWarning().noquote() << "[group_action]" << what << "failed:" << e.what();
        co_return;
    } catch (...) {
        UI::hideLoading();
        qWarning().noquote() << "[group_action]" << what << "failed";
        co_return;
    }
    // Reached only after an accepted answer. It stands outside the try block, so an exception from
    // the callback is not logged as a failure of the service call.
    if (callback)
        callback();
}

QCoro::Task<> openChat(QVariantMap chat)
{
    co_await AppRouter::toChat(std::move(chat));
}

// Steps after the service made the group: the chat row (made when missing), the list refresh
// and the chat.
QCoro::Task<> openNewGroup(QVariantMap answer)
{
    // The service's names are mapped to the chat's here: its id becomes group_id and its logo
    // becomes avatar. The empty user_id goes with a group chat.
    QVariantMap chat {
        { QStringLiteral("user_id"), QString() },
        { QStringLiteral("group_id"), apiText(answer.value(QStringLiteral("id"))) },
        { QStringLiteral("title"), apiText(answer.value(QStringLiteral("title"))) },
        { QStringLiteral("avatar"), apiText(answer.value(QStringLiteral("logo"))) },
        { QStringLiteral("show_nick"), true },
    };
    try {
        QVariantMap probe = chat;
        const std::optional<QVariantMap> row = co_await ImMessageAction::getChat(probe, false);
        // An existing row only prevents a second one; its contents are not used. If createChat()
        // throws, the assignment does not happen and the map built above is still whole.
        if (!row)
            chat = co_await ImMessageAction::createChat(chat);
    } catch (const std::exception &e) {
        // The tip of the new group may have made the row meanwhile; the answer's map will do.
        qWarning().noquote() << "[group_action] chat row of the new group:" << e.what();
    }
    // The reload is detached, so the chat opens without waiting for the list.
    detached(ImMessageAction::queryChatList(), "group_action", "chat list reload");
    // The name dialog was told not to close on confirm, so it is closed here, once the group
    // exists.
    UI::closeDialog();
    QCoro::Task<> open = openChat(std::move(chat));
    detached(std::move(open), "group_action", "open the new group chat");
}

// The error comes in three forms: nothing, which gives the general text; a plain value, shown as
// its text; or a map, whose message is passed through lg() when it is not empty.
QString failureText(const QVariant &error)
{
    const QString fallback = lg(QStringLiteral("Failed to create group chat"));
    if (error.metaType().id() != QMetaType::QVariantMap)
        return error.isValid() ? apiText(error) : fallback;
    const QString message = apiText(error.toMap().value(QStringLiteral("message")));
    return message.isEmpty() ? fallback : lg(message);
}

// Every way out hides the overlay first, so it never lies over the failure dialog. The name dialog
// is left open on each of these exits.
QCoro::Task<> create(QString title, QStringList members)
{
    UI::showLoading();
    ResponseMap answer;
    try {
        QCoro::Task<ResponseMap> call = ChatApi::postCreateGroup(title, members);
        answer = co_await std::move(call);
    } catch (const RequestError &e) {
        // This error carries a value, possibly a map with the service's message, so it is handed
        // on whole instead of being cut down to what().
        UI::hideLoading();
        UI::dialog(failureText(e.value()));
        co_return;
    } catch (const std::exception &e) {
        UI::hideLoading();
        UI::dialog(failureText(QString::fromUtf8(e.what())));
        co_return;
    }
    UI::hideLoading();
    if (answer.isUnauthorized())
        co_return; // the session is ending; the sign-in page takes over
    if (!answer.isSuccess()) {
        // The whole answer body is passed, because the message is looked up at its top level and
        // not under data.
        UI::dialog(failureText(answer.map));
        co_return;
    }
    // The chat needs the new group's id from this map, so an accepted answer without a usable map
    // also ends in the failure dialog.
    const std::optional<QVariantMap> data = apiStringKeyedMap(answer.data());
    if (!data) {
        UI::dialog(lg(QStringLiteral("Failed to create group chat")));
        co_return;
    }
    co_await openNewGroup(*data);
}

} // namespace

QStringList GroupAction::memberIds(const QVariantList &members)
{
    QStringList out;
    for (const QVariant &m : members) {
        // An item that does not convert to a map yields an empty id and is skipped like a map
        // without user_id.
        const QString id = apiText(m.toMap().value(QStringLiteral("user_id")));
        if (!id.isEmpty() && !out.contains(id))
            out.append(id);
    }
    return out;
}

void GroupAction::createGroup(QVariantList members)
{
    // The ids are fixed before the dialog opens; only the name is read at confirm time.
    const QStringList ids = memberIds(members);
    InputField::Options fieldOptions;
    fieldOptions.maxLength = maxNameLength;
    fieldOptions.autofocus = true;
    auto *field = new InputField(lg(QStringLiteral("Enter a group name")), fieldOptions);
    field->setObjectName(QStringLiteral("groupNameField"));
    // The callback can outlive the field, so it holds a guarded pointer that turns null when the
    // field is destroyed.
    QPointer<InputField> name(field);
    ConfirmOptions options;
    options.title = lg(QStringLiteral("Create group chat"));
    options.contentWidget = field;
    // Stays open until the group exists, so a failed try keeps the typed name.
    options.backOnConfirm = false;
    UI::confirm(
        QString(),
        [name, ids] {
            if (!name)
                return;
            detached(create(name->text(), ids), "group_action", "create group");
        },
        options);
}

void GroupAction::invite(QString groupId, Callback callback)
{
    // The page's callback must know the page, which does not exist until its constructor returns.
    // Callback and function therefore share this holder, which is filled right after construction.
    // The inner guarded pointer covers a page that is already gone.
    auto picker = std::make_shared<QPointer<QWidget>>();
    auto *page = new ContactSelectPage(
        [picker, groupId, callback](const QVariantList &chosen) {
            if (*picker)
                UI::closePopup(*picker);
            detached(inviteMembers(groupId, chosen, callback), "group_action", "invite");
        },
        nullptr);
    *picker = page;
    // The page is passed as an argument, not captured: arguments are kept in the coroutine frame,
    // while captures would die with this temporary lambda at the first suspension.
    detached([](QWidget *view) -> QCoro::Task<> { co_await UI::fullScreenPopup(view); }(page),
        "group_action", "contact picker");
    // Runs beside the open picker, so the user can already browse while the marks arrive.
    detached(markMembersIn(page, groupId), "group_action", "members in the invite picker");
}

// The whole member list, page by page: the details show only the first members.
QCoro::Task<> GroupAction::markMembersIn(QPointer<ContactSelectPage> page, QString groupId)
{
    // The set grows over the pages, and each pass hands the picker everything found so far.
    QSet<QString> ids;
    for (int n = 1; page; ++n) {
        QCoro::Task<ResponseMap> call
            = ChatApi::getGroupMembers(groupId, n, GroupValues::kPageSize, QString());
        const ResponseMap answer = co_await std::move(call);
        // The picker may be closed during the wait, so it is tested again before use. A refused
        // page ends the loop and leaves the earlier marks in place.
        if (!page || !answer.isSuccess())
            co_return;
        for (const QVariant &m : answer.data().toList())
            ids.insert(m.toMap().value(QStringLiteral("user_id")).toString());
        page->markMembers(ids);
        // With a last page of 3, the requests are for pages 1, 2 and 3. An answer that names no
        // last page stops the loop after the current one, so it cannot run on without end.
        const std::optional<int> last = GroupValues::lastPageOf(answer.map);
        if (!last || n >= *last)
            co_return;
    }
}

// Each call is a named value before it is awaited: this compiler destroys temporaries of a
// co_await expression twice.
QCoro::Task<> GroupAction::inviteMembers(QString groupId, QVariantList members, Callback callback)
{
    const QStringList ids = memberIds(members);
    Call call = [groupId, ids] { return ChatApi::postInviteJoinGroup(groupId, ids); };
    co_await operate(std::move(call), std::move(callback), "invite");
}

QCoro::Task<> GroupAction::join(QString groupId, Callback callback)
{
    Call call = [groupId] { return ChatApi::putJoinGroup(groupId); };
    co_await operate(std::move(call), std::move(callback), "join");
}

QCoro::Task<> GroupAction::deleteMembers(QVariantMap form, Callback callback)
{
    // The ids are copied into the call, so the form is not needed once the request has started.
    const QString groupId = apiText(form.value(QStringLiteral("group_id")));
    const QStringList ids = idsOf(form.value(QStringLiteral("members")));
    Call call = [groupId, ids] { return ChatApi::deleteGroupMembers(groupId, ids); };
    co_await operate(std::move(call), std::move(callback), "remove members");
}

QCoro::Task<> GroupAction::setGroupMemberStopChat(QVariantMap form, Callback callback)
{
    // A real bool counts as it is. Any other type mutes only when its text is exactly "true"; a
    // missing value therefore unmutes.
    const QVariant value = form.value(QStringLiteral("value"));
    const bool mute = value.metaType().id() == QMetaType::Bool
        ? value.toBool()
        : apiText(value) == QLatin1String("true");
    // This form names the group under id, unlike the forms read by memberCall(), which use
    // group_id.
    const QString groupId = apiText(form.value(QStringLiteral("id")));
    const QString userId = apiText(form.value(QStringLiteral("user_id")));
    Call call = [groupId, userId, mute] {
        return ChatApi::postSetGroupMemberStopChat(groupId, userId, mute);
    };
    co_await operate(std::move(call), std::move(callback), "mute member");
}

QCoro::Task<> GroupAction::setAdmin(QVariantMap form, Callback callback)
{
    // Only the endpoint and the log label differ from cancelAdmin(); both endpoints must keep the
    // signature that memberCall() expects, two strings taken by value.
    co_await operate(
        memberCall(form, &ChatApi::putSetGroupAdmin), std::move(callback), "set admin");
}

QCoro::Task<> GroupAction::cancelAdmin(QVariantMap form, Callback callback)
{
    co_await operate(
        memberCall(form, &ChatApi::putCancelGroupAdmin), std::move(callback), "cancel admin");
}
