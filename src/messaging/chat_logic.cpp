/*
 * Keeps the open chats in a table by chat key and the open pages in a stack, both static and
 * shared by the methods here. init() makes or joins a chat's entry and pushes a page; dispose()
 * takes the page off and drops the entry with its last page. Messages reach the screen through the
 * chat's ChatMessageRows, its info through a notifier. Coroutines hold the chat key across a wait
 * and look the entry up again afterwards, since the chat may have closed meanwhile.
 */
#include "messaging/chat_logic.h"

#include "foundation/api/chat_api.h"
#include "foundation/api/friend_api.h"
#include "messaging/chat_message_rows.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/model/chat_user_model.h"
#include "messaging/variant_text.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

using VariantText::textOf;

// Notifiers outlive the call that drops their chat: a page may still be reading one.
struct LaterDelete {
    void operator()(QObject *o) const { o->deleteLater(); }
};

// One entry serves all pages of the same conversation. It owns info and rows; the scroll
// controller belongs to the screen, and the QPointer turns null when that is destroyed.
struct Chat {
    std::unique_ptr<Notifier<QVariantMap>, LaterDelete> info;
    std::unique_ptr<ChatMessageRows, LaterDelete> rows;
    QPointer<ChatScrollController> scroll;
};

QHash<QString, std::shared_ptr<Chat>> &chats()
{
    static QHash<QString, std::shared_ptr<Chat>> h;
    return h;
}

QList<ChatCacheData> &pages()
{
    static QList<ChatCacheData> list;
    return list;
}

// The published copy of the page stack; its changed() is what listeners hear.
Notifier<QList<ChatCacheData>> &published()
{
    static auto *n = new Notifier<QList<ChatCacheData>>();
    return *n;
}

// One notice after the frame being built, however many changes it saw.
QTimer &noticeTimer()
{
    static QTimer *t = [] {
        auto *timer = new QTimer(&published());
        timer->setSingleShot(true);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [] { published().set(pages()); });
        return timer;
    }();
    return *t;
}

// A pending notice is left to run, and the timer reads pages() only when it fires. Closing one
// page and opening another in the same event loop turn thus publishes the final stack once.
void tellPageListeners()
{
    if (!noticeTimer().isActive())
        noticeTimer().start();
}

// One shared instance per type stands in for any closed chat. Whatever a caller wrote into it is
// wiped at the next request, so the next caller starts from an empty value.
template<typename T> Notifier<T> &detached()
{
    static auto *n = new Notifier<T>();
    if (!(n->value() == T {}))
        n->set(T {});
    return *n;
}

// Gives null for a chat that is not open. The caller's shared pointer keeps the entry alive even
// if the table drops it meanwhile.
std::shared_ptr<Chat> chatOf(const QString &key)
{
    return chats().value(key);
}

// Up to `limit` stored rows below `loaded`, as far down as the service's pages were merged: a
// message the service still holds would otherwise be stored later among rows already shown, where
// the list never reaches it. The pages are merged first until they reach below the rows, and
// pages that bring nothing to show (deleted here, recalled, already stored) are passed, each
// asked below the one before. Without the service, the stored rows as they are.
QCoro::Task<QVariantList> mergedRowsBelow(QVariantMap chat, QVariantList loaded, int limit)
{
    // Lists run from newest to oldest, so the last row is the oldest one loaded.
    const QVariantMap oldest = loaded.isEmpty() ? QVariantMap() : loaded.constLast().toMap();
    QVariantList rows = co_await ImMessageAction::queryMessageList(chat, loaded, limit);
    for (int pages = 0; pages < ChatLogic::maxHistoryPagesPerStep; ++pages) {
        // Done at the start of the history, or when the page is full and its oldest row lies
        // within the merged part. With a limit of 40, even 40 stored rows are not enough if the
        // last lies below the merged pages, because messages may be missing above it.
        const auto before = ImMessageAction::historyFrontier(chat);
        if (ImMessageAction::isChatHistoryFullySynced(chat)
            || (before && rows.size() >= limit
                && ImMessageAction::isWithinMergedHistory(chat, rows.constLast().toMap())))
            break;
        try {
            co_await ImMessageAction::syncOlderChatMessages(chat, oldest);
        } catch (const std::exception &e) {
            qWarning("[chat_logic] older history not fetched: %s", e.what());
            co_return rows;
        }
        rows = co_await ImMessageAction::queryMessageList(chat, loaded, limit);
        const auto after = ImMessageAction::historyFrontier(chat);
        // The frontier must move down for another round to make sense: with beforeId 500 before
        // and still 500 after, the next request would ask for the same page again.
        if (!after || (before && after->beforeId >= before->beforeId))
            break;
    }
    // Rows below the merged part are held back, from the oldest end up: of 40 rows whose last 5
    // lie below it, 35 are returned. A page can therefore be shorter than the limit, or empty.
    while (
        !rows.isEmpty() && !ImMessageAction::isWithinMergedHistory(chat, rows.constLast().toMap()))
        rows.removeLast();
    co_return rows;
}

bool isText(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QString;
}

// Only invalid, null and empty text values count as absent; a numeric 0 is present.
bool isPresent(const QVariant &v)
{
    return v.isValid() && !v.isNull() && !(isText(v) && v.toString().isEmpty());
}

// Two separate attempts, the stored bio first and the service's answer second, which overrides it.
// A failure of either is only logged, so setInfo() still publishes what was gathered. An answer
// that is no map means neither friend nor blocked, while a failed request leaves both flags as the
// chat had them.
QCoro::Task<> loadUserInfo(QVariantMap chat)
{
    const QString userId = textOf(chat.value(QStringLiteral("user_id")));
    try {
        if (!ImMessageAction::sessionUserId().isEmpty()) {
            co_await ImDb::open();
            ModelQuery q;
            q.where = "user_id = ?";
            q.whereArgs.append(userId);
            const auto row = co_await ImMessageAction::userModel().getFirst(std::move(q));
            if (row)
                chat.insert(QStringLiteral("bio"), row->value(QStringLiteral("bio")));
        }
    } catch (const std::exception &e) {
        qWarning("[chat_logic] stored user not read: %s", e.what());
    }
    try {
        const ResponseMap answer = co_await FriendApi::friendInfo(userId);
        const QVariant data = answer.data();
        if (data.metaType().id() != QMetaType::QVariantMap) {
            chat.insert(QStringLiteral("is_friend"), false);
            chat.insert(QStringLiteral("is_black"), false);
        } else {
            const QVariantMap user = data.toMap();
            if (ChatLogic::updateUserInfo)
                ChatLogic::updateUserInfo(user);
            for (const char *key : { "bio", "is_friend", "is_black" })
                chat.insert(QLatin1String(key), user.value(QLatin1String(key)));
        }
    } catch (const std::exception &e) {
        qWarning("chat_logic===================获取用户资料失败 %s", e.what());
    }
    ChatLogic::setInfo(chat);
}

int flag(const QVariant &v)
{
    return v.metaType().id() == QMetaType::Bool ? (v.toBool() ? 1 : 0) : MessageRecord::dbFlag(v);
}

// An answer that is no map changes nothing. Otherwise the open chat's info takes the answer's keys
// except the two skipped below, while the stored row gets five fields, with the answer's `logo`
// stored as `avatar`.
QCoro::Task<> loadGroupInfo(QVariantMap chat)
{
    try {
        const ResponseMap answer
            = co_await ChatApi::getUserGroupInfo(textOf(chat.value(QStringLiteral("group_id"))));
        const QVariant data = answer.data();
        if (data.metaType().id() != QMetaType::QVariantMap)
            co_return;
        const QVariantMap info = data.toMap();
        // The answer's own `id` (the group's) would turn the chat key into "<group>_<group>", and
        // the info would reach no open chat.
        for (auto it = info.cbegin(); it != info.cend(); ++it) {
            if (it.key() != QLatin1String("id") && it.key() != QLatin1String("uuid"))
                chat.insert(it.key(), it.value());
        }
        // Comes before the store update, so an open page shows the new info without waiting for
        // it.
        ChatLogic::setInfo(chat);
        QVariantMap fields;
        fields.insert(QStringLiteral("title"), textOf(info.value(QStringLiteral("title"))));
        fields.insert(QStringLiteral("avatar"), textOf(info.value(QStringLiteral("logo"))));
        for (const char *key : { "is_top", "remind", "show_nick" })
            fields.insert(QLatin1String(key), flag(info.value(QLatin1String(key))));
        // Stores the row, then reloads the chat list.
        co_await ImMessageAction::updateChatData(ChatLogic::getUUID(chat), std::move(fields));
    } catch (const std::exception &e) {
        qWarning("chat_logic===================获取群资料失败 %s", e.what());
    }
}

// user_id is tested first: a map with both ids is loaded as a user, one with neither loads
// nothing.
QCoro::Task<> loadInfo(QVariantMap chat)
{
    if (isPresent(chat.value(QStringLiteral("user_id"))))
        co_await loadUserInfo(std::move(chat));
    else if (isPresent(chat.value(QStringLiteral("group_id"))))
        co_await loadGroupInfo(std::move(chat));
}

// Wraps tasks that nobody awaits. A QCoro task starts at once and runs on after its handle is
// dropped, so its exception would go unnoticed if it were not caught here. Only the pointer `what`
// is kept, so pass a string literal or text that outlives the task.
QCoro::Task<> quietly(QCoro::Task<> task, const char *what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning("[chat_logic] %s: %s", what, e.what());
    } catch (...) {
        qWarning("[chat_logic] %s", what);
    }
}

} // namespace

// A group_id of 7 gives "7_", a user_id of 12 gives "_12", and both together give "7_12". An `id`
// of 5 alone gives "_5". A map with none of these but a uuid of "7_" gives that uuid back.
QString ChatLogic::getUUID(const QVariantMap &chat)
{
    const QString group = textOf(chat.value(QStringLiteral("group_id")));
    QString user = textOf(chat.value(QStringLiteral("user_id")));
    // A group's key ends with "_": the `id` of a group map (the group) or of a message row (its
    // store row) is no peer.
    if (user.isEmpty() && group.isEmpty())
        user = textOf(chat.value(QStringLiteral("id")));
    const QString key = group + QLatin1Char('_') + user;
    if (key == QLatin1String("_")) {
        const QString own = textOf(chat.value(QStringLiteral("uuid")));
        return own.isEmpty() ? key : own;
    }
    return key;
}

bool ChatLogic::isGroupChat(const QVariantMap &chat)
{
    return isPresent(chat.value(QStringLiteral("group_id")));
}

QVariantMap ChatLogic::init(const QString &pageKey, QVariantMap chat, ChatScrollController *scroll)
{
    const QString key = getUUID(chat);
    chat.insert(QStringLiteral("uuid"), key);
    std::shared_ptr<Chat> c = chatOf(key);
    // For a further page of the same chat the entry stays as it is, including the scroll
    // controller of the page that made it.
    if (!c) {
        c = std::make_shared<Chat>();
        c->info.reset(new Notifier<QVariantMap>(chat));
        c->rows.reset(new ChatMessageRows());
        c->scroll = scroll;
        chats().insert(key, c);
    }
    // The entry must be in the table by now, because loading ends in setInfo(), which ignores a
    // chat it cannot find.
    quietly(loadInfo(chat), "chat info not loaded");
    pages().append({ pageKey, key });
    tellPageListeners();
    return c->info->value();
}

void ChatLogic::reloadInfo(const QString &chatKey)
{
    const std::shared_ptr<Chat> c = chatOf(chatKey);
    if (c)
        quietly(loadInfo(c->info->value()), "chat info not reloaded");
}

void ChatLogic::dispose(const QString &pageKey)
{
    const auto it = std::find_if(pages().begin(), pages().end(),
        [&](const ChatCacheData &p) { return p.pageKey == pageKey; });
    if (it == pages().end())
        return;
    // Copied out first, as erasing the page invalidates the iterator.
    const QString key = it->chatKey;
    pages().erase(it);
    tellPageListeners();
    // hasInChat() searches the stack, so the page has to be off it already. With two pages on
    // "7_", closing one keeps the entry and closing the other removes it.
    if (!hasInChat(key))
        chats().remove(key);
    if (pages().isEmpty() && stopVoicePlayback)
        stopVoicePlayback();
}

// The reference belongs to the table's entry and outlives its removal only until the deferred
// delete runs. Ask again by key after a wait instead of keeping it.
Notifier<QVariantMap> &ChatLogic::getInfo(const QString &chatKey)
{
    const auto c = chatOf(chatKey);
    return c ? *c->info : detached<QVariantMap>();
}

Notifier<QVariantList> &ChatLogic::getMessageList(const QString &chatKey)
{
    const auto c = chatOf(chatKey);
    return c ? c->rows->listNotifier() : detached<QVariantList>();
}

ChatMessageRows *ChatLogic::getMessageRows(const QString &chatKey)
{
    const auto c = chatOf(chatKey);
    return c ? c->rows.get() : nullptr;
}

// The target is found by getUUID(map), so the map must carry the ids of its chat; a map with only
// an `id` of 12 goes to "_12". Keys it lacks keep their values, and the merged map is set once. A
// chat that is not open is ignored.
void ChatLogic::setInfo(const QVariantMap &map)
{
    const auto c = chatOf(getUUID(map));
    if (!c)
        return;
    QVariantMap merged = c->info->value();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        merged.insert(it.key(), it.value());
    c->info->set(std::move(merged));
}

// Replacing resets the rows as a whole, so views get no notices per row. Where the view should
// keep its place, reconcile() is used instead.
void ChatLogic::setMessageList(const QString &chatKey, QVariantList list)
{
    if (const auto c = chatOf(chatKey))
        c->rows->replace(std::move(list));
}

void ChatLogic::clearMessageList(const QString &chatKey)
{
    setMessageList(chatKey, {});
}

QVariantMap ChatLogic::getLastChatInfo()
{
    if (pages().isEmpty())
        return {};
    const auto c = chatOf(pages().last().chatKey);
    return c ? c->info->value() : QVariantMap();
}

QVariantList ChatLogic::getLastChatMessageList()
{
    if (pages().isEmpty())
        return {};
    const auto c = chatOf(pages().last().chatKey);
    return c ? c->rows->messages() : QVariantList();
}

QString ChatLogic::topChatKey()
{
    return pages().isEmpty() ? QString() : pages().last().chatKey;
}

bool ChatLogic::hasInChat(const QString &chatKey)
{
    return std::any_of(pages().cbegin(), pages().cend(),
        [&](const ChatCacheData &p) { return p.chatKey == chatKey; });
}

QCoro::Task<> ChatLogic::queryInitialMessage(QVariantMap chat)
{
    const QString key = getUUID(chat);
    // Stored rows only, so that something is on screen before the service is asked.
    co_await queryMessage(chat, false);
    quietly(ImMessageAction::chatRead(key), "chat not marked read");
    const bool synced = co_await ImMessageAction::syncInitialChatMessages(chat);
    if (!synced || !chatOf(key))
        co_return;
    // reconcile() removes rows the new list lacks, so at least as many are read as are shown: with
    // 80 shown it asks for 80, with 15 shown for a page of 40.
    const int shown = int(getMessageList(key).value().size());
    QVariantList list = co_await mergedRowsBelow(chat, {}, std::max(shown, pageSize));
    // As row changes: the view keeps its laid-out rows and its place.
    if (const auto c = chatOf(key))
        c->rows->reconcile(std::move(list));
    quietly(ImMessageAction::chatRead(key), "chat not marked read");
}

QCoro::Task<bool> ChatLogic::queryMessage(QVariantMap chat, bool syncRemoteWhenEmpty)
{
    const QString key = getUUID(chat);
    QVariantList older;
    {
        // The snapshot is let go before the rows are added, so that adding copies no list.
        const QVariantList shown = getMessageList(key).value();
        // Not a conditional expression: GCC frees its awaited value early.
        if (syncRemoteWhenEmpty)
            older = co_await mergedRowsBelow(chat, shown, pageSize);
        else
            older = co_await ImMessageAction::queryMessageList(chat, shown, pageSize);
    }
    const auto c = chatOf(key);
    // False covers both an empty result and a chat that closed during the query.
    if (older.isEmpty() || !c)
        co_return false;
    // Newer messages may have arrived at the front meanwhile: they stay.
    c->rows->insertOlder(older);
    co_return true;
}

QCoro::Task<> ChatLogic::queryLastMessage(QVariantMap chat, bool scrollToTop)
{
    const QString key = getUUID(chat);
    // The snapshot lives only as long as the query, so that adding the rows copies no list.
    const QVariantList newer
        = co_await ImMessageAction::queryLastMessage(chat, getMessageList(key).value());
    const auto c = chatOf(key);
    if (!c)
        co_return;
    // insertNewer() puts rows in front one by one and so takes them oldest first: 11, 12 added to
    // a list starting with 10 gives 12, 11, 10.
    if (!newer.isEmpty())
        c->rows->insertNewer(newer);
    QPointer<ChatScrollController> scroll = c->scroll;
    if (!scroll || !scroll->hasSinglePosition())
        co_return;
    // An offset of 99 follows and 100 does not, unless scrollToTop is set. This also runs when the
    // query brought nothing new.
    if (scroll->offset() < followWithin || scrollToTop) {
        // With the controller as context, the call is dropped if it is destroyed during the delay.
        // The position is checked again because the controller may have lost its list by then.
        QTimer::singleShot(followDelayMs, scroll, [scroll] {
            if (scroll && scroll->hasSinglePosition())
                scroll->animateTo(0, std::chrono::milliseconds(followAnimationMs));
        });
    }
}

// The uuid does not tell which chat holds the message, so all open ones are tried; rows that lack
// it return without a notice.
void ChatLogic::updateMessageByUUID(const QString &uuid, QVariantMap patch)
{
    // In place: each upload progress step comes here.
    for (const auto &c : std::as_const(chats()))
        c->rows->patch(uuid, patch);
}

void ChatLogic::deleteMessageByUUID(const QString &uuid)
{
    for (const auto &c : std::as_const(chats()))
        c->rows->remove(uuid);
}

QCoro::Task<> ChatLogic::deleteSelectedMessage(QString chatKey)
{
    QVariantList kept;
    QVariantList removed;
    for (const QVariant &item : getMessageList(chatKey).value()) {
        if (item.toMap().value(QStringLiteral("selected")).toBool())
            removed.append(item);
        else
            kept.append(item);
    }
    // The selected rows leave the screen in one step, before the first wait. The loop then works
    // on its own list, which later changes to the chat do not touch.
    setMessageList(chatKey, kept);
    for (const QVariant &item : std::as_const(removed)) {
        const QVariantMap m = item.toMap();
        ImMessageAction::DeleteOptions options;
        options.deleteChatMessage = false;
        options.filePath = getFilePath(m).value_or(QString());
        // Off for the single deletions, as the chat list is queried once after the loop.
        options.isQueryChatList = false;
        co_await ImMessageAction::deleteMessage(textOf(m.value(QStringLiteral("uuid"))), options);
    }
    co_await ImMessageAction::queryChatList();
}

// The `data` field holds JSON text: {"file":"a.jpg"} on a media message gives "a.jpg". An empty
// `file` text is returned as such, while a missing or non-text one gives none without a warning.
std::optional<QString> ChatLogic::getFilePath(const QVariantMap &message)
{
    const MessageType type = enumFromString(textOf(message.value(QStringLiteral("type"))));
    if (!MessageRecord::isMediaType(type))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc
        = QJsonDocument::fromJson(textOf(message.value(QStringLiteral("data"))).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning("[chat_logic] media content unreadable: %s",
            qPrintable(error.error != QJsonParseError::NoError ? error.errorString()
                                                               : QStringLiteral("not an object")));
        return std::nullopt;
    }
    const QJsonValue file = doc.object().value(QLatin1String("file"));
    if (!file.isString())
        return std::nullopt;
    return file.toString();
}

MessageType ChatLogic::enumFromString(const QString &name)
{
    return MessageRecord::typeFromString(name);
}

// This is the live stack, already changed before listeners are told, and a reference kept to it
// changes along.
const QList<ChatCacheData> &ChatLogic::chatPageList()
{
    return pages();
}

// The connection also ends by itself when `context` is destroyed.
QMetaObject::Connection ChatLogic::addChatPageListListener(
    QObject *context, std::function<void()> listener)
{
    return QObject::connect(&published(), &NotifierBase::changed, context, std::move(listener));
}

void ChatLogic::removeChatPageListListener(const QMetaObject::Connection &connection)
{
    QObject::disconnect(connection);
}

// The timer is stopped so that a notice still pending does not fire into the next test. The hooks
// and the last published stack stay as they are.
void ChatLogic::resetForTest()
{
    pages().clear();
    chats().clear();
    noticeTimer().stop();
}
