#include "messaging/incoming_pipeline.h"

#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "messaging/db/im_db.h"
#include "messaging/delivery_responses.h"
#include "messaging/im_message_action.h"
#include "messaging/incoming_batch.h"
#include "messaging/incoming_notifications.h"
#include "messaging/map_fields.h"
#include "messaging/message_batcher.h"
#include "messaging/messaging_hooks.h"
#include "messaging/model/chat_user_model.h"
#include "messaging/model/group_chat_user_model.h"
#include "messaging/outgoing_queue.h"
#include "messaging/socket/socket_service.h"
#include "messaging/variant_text.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <algorithm>

namespace {

using VariantText::textOf;

MessageBatcher *batcher = nullptr;

// The stored-uuid read of the next batches of a burst, asked before this batch's write so that
// they can be built without waiting for the database thread. Its answer lacks the rows of the
// batches written after it was asked (`before`).
struct IncomingPrefetch {
    QString userId;
    // The batcher's items numbered up to `end` (exclusive) were looked at.
    qint64 end = 0;
    QSet<QString> uuids;
    QSet<QString> before;
    QFuture<QList<DbRows>> answer;
    std::optional<QSet<QString>> stored; // the answer, once read
};
std::optional<IncomingPrefetch> incomingPrefetch;
// The read of the batches after those, asked while the current one is used, so that the database
// thread answers it before it is needed and the burst never waits for its queue to drain.
std::optional<IncomingPrefetch> followingPrefetch;

void resetPrefetch()
{
    incomingPrefetch = std::nullopt;
    followingPrefetch = std::nullopt;
}

bool prefetchCovers(
    const std::optional<IncomingPrefetch> &p, const QString &userId, const QStringList &uuids)
{
    return p && p->userId == userId
        && std::all_of(
            uuids.cbegin(), uuids.cend(), [&p](const QString &u) { return p->uuids.contains(u); });
}

// Whether the read covers every item of the next batch, by the items' numbers.
bool prefetchCoversNext(
    const std::optional<IncomingPrefetch> &p, const QString &userId, const MessageBatcher &b)
{
    const qint64 nextEnd
        = b.takenCount() + std::min<qsizetype>(b.pendingCount(), qsizetype(b.maxBatch()));
    return p && p->userId == userId && p->end >= nextEnd;
}

IncomingPrefetch startPrefetch(const QString &userId, const QStringList &uuids, qint64 end)
{
    IncomingPrefetch p;
    p.userId = userId;
    p.end = end;
    p.uuids = QSet<QString>(uuids.cbegin(), uuids.cend());
    p.answer = IncomingBatch::startLookup(uuids, {});
    return p;
}
// How many batches one early read covers: the database thread is asked once per so many.
constexpr int prefetchBatches = 8;

// While the store keeps failing, its notice has been shown.
bool storeFailing = false;
// Frames were left to the service while the store failed: it sends them again at the next
// subscription.
bool framesLeftToTheService = false;

// The reason of a failed write, in the user's words where it has some.
QString failureReason(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DbError &e) {
        switch (e.code()) {
        case SQLITE_FULL:
            return lg(QStringLiteral("The disk is full"));
        case SQLITE_READONLY:
            return lg(QStringLiteral("The database file is read-only"));
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return lg(QStringLiteral("The database is in use by another program"));
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return lg(QStringLiteral("The database file is damaged"));
        default:
            return e.message();
        }
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The store failure's dialog, taken away when the store works again.
const QString storeFailureTag = QStringLiteral("im_message.store_failure");

// Once per run of failures: the notice, and the status that stays until a write succeeds.
void reportStoreFailure(const QString &reason)
{
    if (storeFailing)
        return;
    storeFailing = true;
    SocketService::setStoreFailing(true);
    ConfirmOptions options;
    options.showCancel = false;
    options.tag = storeFailureTag;
    UI::confirm(lg(QStringLiteral("Messages cannot be saved: %reason%"),
                    { { QStringLiteral("reason"), reason } }),
        {}, std::move(options));
}

void clearStoreFailure()
{
    if (!storeFailing)
        return;
    storeFailing = false;
    SocketService::setStoreFailing(false);
    UI::closeDialogs(storeFailureTag);
}

// Whether a frame of this uuid and type is acknowledged at all.
bool acknowledged(const QString &uuid, const QString &type)
{
    return !uuid.isEmpty() && !type.isEmpty() && type != QLatin1String("error");
}

// The "received" frame, its fields in their order, as chatFrameFields writes them.
SocketMessage receivedFrame(const QString &uuid, const QString &type)
{
    const FrameFields fields { { QStringLiteral("action"), QStringLiteral("received") },
        { QStringLiteral("uuid"), uuid }, { QStringLiteral("type"), type } };
    return SocketMessage(QStringLiteral("chat"), QVariant::fromValue(fields));
}

// The acknowledgements of a commit made while the socket was closed wait for the reconnect
// together: a wait of their own each would hold a timer each, thousands in a burst.
QCoro::Task<> sendWhenReconnected(QList<SocketMessage> frames)
{
    const qsizetype count = frames.size();
    QCoro::Task<bool> waiting = SocketService::waitUntilOpen();
    const bool open = co_await waiting;
    // Not sent: the service sends the frames again.
    if (!open || !SocketService::sendWhenOpen(std::move(frames)))
        qInfo(
            "[im_message] %lld acknowledgements not sent: the socket is closed", qlonglong(count));
}

// Once the waiting frames are stored, the service is asked for those it kept.
void askForFramesLeft()
{
    if (!framesLeftToTheService || !batcher || batcher->pendingCount() > 0)
        return;
    framesLeftToTheService = false;
    IncomingBatch::countedThrough().clear();
    // On a closed socket the next connect subscribes anyway.
    SocketService::sendWhenOpen(SocketMessage(QStringLiteral("subscribe"), QStringLiteral("chat")));
}

// The batches of a commit are stored: their frames are acknowledged now, in arrival order.
void acknowledgeStored(const QList<QVariantMap> &items)
{
    clearStoreFailure();
    // Nobody is signed in: nothing was stored, and the next session's socket is not theirs.
    if (ImMessageAction::sessionUserId().isEmpty())
        return;
    askForFramesLeft();
    QList<SocketMessage> frames;
    frames.reserve(items.size());
    for (const QVariantMap &m : items) {
        const QString uuid = textOf(m.value(QStringLiteral("uuid")));
        const QString type = textOf(m.value(QStringLiteral("type")));
        if (acknowledged(uuid, type))
            frames.append(receivedFrame(uuid, type));
    }
    if (frames.isEmpty() || SocketService::sendWhenOpen(frames))
        return;
    detached(sendWhenReconnected(std::move(frames)), "im_message", "acknowledgement");
}

QCoro::Task<> runSaveAuthor(bool group, QVariantMap author)
{
    if (ImMessageAction::sessionUserId().isEmpty())
        co_return;
    try {
        if (group)
            co_await ImMessageAction::groupUserModel().save(std::move(author));
        else
            co_await ImMessageAction::userModel().save(std::move(author));
    } catch (...) {
        // A display name that could not be stored is stored with the next message.
    }
}

QVariantMap decodeMap(const QVariant &value, bool *failed, QString *error)
{
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &e);
    if (e.error != QJsonParseError::NoError || !doc.isObject()) {
        *failed = true;
        *error = e.error != QJsonParseError::NoError ? e.errorString()
                                                     : QStringLiteral("not a JSON object");
        return {};
    }
    *failed = false;
    return doc.object().toVariantMap();
}

bool isMap(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QVariantMap;
}

} // namespace

void IncomingPipeline::storeLockWait(bool waiting)
{
    if (!waiting)
        clearStoreFailure();
    else if (!ImMessageAction::sessionUserId().isEmpty())
        reportStoreFailure(lg(QStringLiteral("The database is in use by another program")));
}

ImMessageAction::CallListener &IncomingPipeline::callListener()
{
    static ImMessageAction::CallListener l;
    return l;
}

void IncomingPipeline::dispose()
{
    resetPrefetch();
    clearStoreFailure();
    framesLeftToTheService = false;
    IncomingBatch::countedThrough().clear();
    if (batcher) {
        batcher->dispose();
        batcher->deleteLater();
        batcher = nullptr;
    }
    recalledMessageIds().clear();
    storedAuthors().clear();
}

QSet<QString> &IncomingPipeline::recalledMessageIds()
{
    static QSet<QString> s;
    return s;
}

QSet<QString> &IncomingPipeline::storedAuthors()
{
    static QSet<QString> s;
    return s;
}

MessageBatcher &IncomingPipeline::messageBatcher()
{
    if (!batcher) {
        batcher = new MessageBatcher([](QList<QVariantMap> batch) {
            return IncomingPipeline::saveIncomingMessages(std::move(batch));
        });
        batcher->setMaxHoldMs(ImDb::heldCommitMs);
        QObject::connect(batcher, &MessageBatcher::committed, batcher, acknowledgeStored);
    }
    return *batcher;
}

namespace {
// What taking a frame reads of it, in the map's order.
enum TakenField : size_t {
    tAvatar,
    tData,
    tGroup,
    tGroupId,
    tName,
    tQuoteId,
    tSendUserId,
    tTime,
    tTitle,
    tType,
    tUser,
    tUserId,
    tUuid,
    takenFieldCount
};
using TakenFields = MapFields<takenFieldCount>;
constexpr TakenFields::Names takenFieldNames { "avatar", "data", "group", "group_id", "name",
    "quote_id", "send_user_id", "time", "title", "type", "user", "user_id", "uuid" };
static_assert(TakenFields::inMapOrder(takenFieldNames));

bool isText(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QString;
}

// Absent and null read as "".
bool textOrNothing(const QVariant &v)
{
    return !v.isValid() || v.isNull() || isText(v);
}

// Why a frame cannot be a message, or null when it can: it needs its id, its type and its chat
// as texts, and the fields the rows and the list show must be texts (the author and group may
// also be objects).
const char *messageFault(const TakenFields &f)
{
    if (!isText(f.value(tUuid)) || f.value(tUuid).toString().isEmpty())
        return "no uuid text";
    if (!isText(f.value(tType)) || f.value(tType).toString().isEmpty())
        return "no type text";
    for (const size_t field :
        { tUserId, tGroupId, tSendUserId, tData, tQuoteId, tTime, tName, tTitle, tAvatar }) {
        if (!textOrNothing(f.value(field)))
            return "a field that is no text";
    }
    for (const size_t field : { tUser, tGroup }) {
        const QVariant v = f.value(field);
        if (!textOrNothing(v) && !isMap(v))
            return "an author or group that is neither text nor object";
    }
    if (textOf(f.value(tUserId)).isEmpty() && textOf(f.value(tGroupId)).isEmpty())
        return "no chat";
    return nullptr;
}
} // namespace

bool IncomingPipeline::takeIncoming(QVariantMap &message)
{
    // Every frame of a burst comes through here: its fields are found in one walk.
    const TakenFields f(message, takenFieldNames);
    const QString type = textOf(f.value(tType));
    const QString uuid = textOf(f.value(tUuid));
    const bool noGroup = f.value(tGroupId).isNull();
    const bool noUser = f.value(tUserId).isNull();
    const bool response = type == QLatin1String("response");
    const bool call = type == QLatin1String("call");
    const char *fault = response || call ? nullptr : messageFault(f);
    const bool ackable = isText(f.value(tUuid)) && isText(f.value(tType));
    if (noGroup)
        message.insert(QStringLiteral("group_id"), QString(QLatin1String("")));
    if (noUser)
        message.insert(QStringLiteral("user_id"), QString(QLatin1String("")));
    if (response)
        return false;
    if (call) {
        acknowledge(uuid, type);
        ImMessageAction::callWakeup(message);
    } else if (fault) {
        // Stored, it would make a conversation of nobody that stays in the list.
        qWarning("[im_message] a chat frame that is no message was dropped: %s", fault);
        // Every received frame is acknowledged, so the service stops sending this one; a uuid or
        // type of another kind would name some other frame.
        if (ackable)
            acknowledge(uuid, type);
    } else if (storeFailing
        && messageBatcher().heldCount() >= ImMessageAction::maxIncomingHeldWhileStoreFails) {
        // Not acknowledged: the service keeps it, and memory stays bounded however long the
        // store fails.
        if (!std::exchange(framesLeftToTheService, true))
            qWarning("[im_message] the store fails: further messages are left to the service");
    } else {
        // Acknowledged once its batch is committed (acknowledgeStored): a frame the client dies
        // with is sent again by the service.
        enqueueIncomingMessage(message);
    }
    return true;
}

void IncomingPipeline::acknowledge(const QString &uuid, const QString &type)
{
    if (!acknowledged(uuid, type))
        return;
    // On an open socket without waiting (a burst acknowledges thousands); else the sending road
    // waits for the reconnect.
    if (!SocketService::sendWhenOpen(receivedFrame(uuid, type)))
        detached(DeliveryResponses::sendReceived(uuid, type), "im_message", "acknowledgement");
}

void IncomingPipeline::enqueueIncomingMessage(const QVariantMap &message)
{
    messageBatcher().add(QVariantMap(message));
}

QVariantMap &IncomingPipeline::formatData(QVariantMap &message, bool save)
{
    bool failed = false;
    QString error;
    QVariant user = message.value(QStringLiteral("user"));
    if (user.metaType().id() == QMetaType::QString) {
        const QVariantMap decoded = decodeMap(user, &failed, &error);
        if (failed)
            qWarning("消息中用户信息转换出错 %s", qPrintable(error));
        else
            user = decoded;
    }
    const QString groupId = textOf(message.value(QStringLiteral("group_id")));
    if (isMap(user)) {
        const QVariantMap u = user.toMap();
        const QString name = textOf(u.value(QStringLiteral("name")));
        const QString avatar = textOf(u.value(QStringLiteral("avatar")));
        message.insert(QStringLiteral("name"), name);
        message.insert(QStringLiteral("avatar"), avatar);
        QVariantMap author { { QStringLiteral("user_id"),
                                 message.value(QStringLiteral("send_user_id")) },
            { QStringLiteral("name"), name }, { QStringLiteral("avatar"), avatar } };
        if (!groupId.isEmpty())
            author.insert(QStringLiteral("group_id"), groupId);
        if (save)
            runSaveAuthor(!groupId.isEmpty(), author);
        else
            message.insert(QStringLiteral("user"), author);
    }
    if (!groupId.isEmpty()) {
        QVariant group = message.value(QStringLiteral("group"));
        if (group.metaType().id() == QMetaType::QString) {
            const QVariantMap decoded = decodeMap(group, &failed, &error);
            if (failed)
                qWarning("消息中群信息转换出错 %s", qPrintable(error));
            else
                group = decoded;
        }
        if (isMap(group)) {
            const QVariantMap g = group.toMap();
            message.insert(QStringLiteral("name"), textOf(g.value(QStringLiteral("name"))));
            message.insert(QStringLiteral("avatar"), textOf(g.value(QStringLiteral("avatar"))));
        }
    }
    return message;
}

QCoro::Task<> IncomingPipeline::saveIncomingMessages(QList<QVariantMap> batch)
{
    if (batch.isEmpty())
        co_return;
    const QString userId = ImMessageAction::sessionUserId();
    if (userId.isEmpty()) {
        qInfo("[im_message] nobody is signed in: %lld incoming messages not stored",
            qlonglong(batch.size()));
        co_return;
    }
    // More batches of the same burst follow: this one's writes may wait for their commit.
    const bool hold = batcher && batcher->holdsCommit();
    try {
        co_await storeIncomingBatch(std::move(batch), userId, hold);
    } catch (...) {
        // Summaries and authors of this batch, and of the burst's held ones, may not be stored.
        ImMessageAction::chatData().clear();
        storedAuthors().clear();
        resetPrefetch();
        if (ImMessageAction::sessionUserId() == userId)
            reportStoreFailure(failureReason(std::current_exception()));
        throw;
    }
    if (!hold)
        resetPrefetch();
}

QCoro::Task<> IncomingPipeline::storeIncomingBatch(
    QList<QVariantMap> batch, QString userId, bool hold)
{
    // What needs no database is done first: the write of the batch before runs meanwhile.
    IncomingPrepared prepared = IncomingBatch::prepare(batch, recalledMessageIds());
    if (prepared.uuids.isEmpty()) {
        if (!hold)
            co_await ImDb::commitHeld();
        co_return;
    }
    // Summaries made earlier stay in memory; the others are read with the stored uuids, in one
    // request.
    QStringList uncached;
    for (const QString &key : std::as_const(prepared.chatKeys)) {
        if (!ImMessageAction::chatData().contains(key))
            uncached.append(key);
    }
    IncomingLookup found;
    if (!prefetchCovers(incomingPrefetch, userId, prepared.uuids)
        && prefetchCovers(followingPrefetch, userId, prepared.uuids)) {
        incomingPrefetch = std::move(followingPrefetch);
        followingPrefetch.reset();
    }
    const bool covered
        = uncached.isEmpty() && prefetchCovers(incomingPrefetch, userId, prepared.uuids);
    if (covered) {
        if (!incomingPrefetch->stored) {
            QCoro::Task<IncomingLookup> reading
                = IncomingBatch::finishLookup(incomingPrefetch->answer);
            IncomingLookup answer = co_await reading;
            if (!incomingPrefetch)
                throw DbError(SQLITE_ABORT, QStringLiteral("the incoming road was reset"));
            incomingPrefetch->stored = std::move(answer.stored);
        }
        for (const QString &uuid : std::as_const(prepared.uuids)) {
            if (incomingPrefetch->stored->contains(uuid) || incomingPrefetch->before.contains(uuid))
                found.stored.insert(uuid);
        }
    } else {
        resetPrefetch();
        QCoro::Task<IncomingLookup> reading = IncomingBatch::lookup(prepared.uuids, uncached);
        found = co_await reading;
    }
    // The cached summaries of the batch's chats are taken out, so that the batch updates them
    // without a copy; they come back with the summaries after the batch.
    QHash<QString, QVariantMap> known = std::move(found.chats);
    for (const QString &key : std::as_const(prepared.chatKeys)) {
        auto cached = ImMessageAction::chatData().find(key);
        if (cached == ImMessageAction::chatData().end())
            continue;
        known.insert(key, std::move(cached.value()));
        ImMessageAction::chatData().erase(cached);
    }

    if (hold) {
        // The next batches' read is asked now, unless an earlier one covers the next batch: it is
        // answered while this batch is built, and before this batch's write.
        // Each pending item is looked at once, when the read whose window holds it is asked.
        const qsizetype window = qsizetype(prefetchBatches) * batcher->maxBatch();
        const auto ask = [&](qint64 from) {
            const QList<QVariantMap> items = batcher->itemsFrom(from, window);
            const QStringList uuids = IncomingBatch::candidates(items, recalledMessageIds());
            return startPrefetch(userId, uuids, from + items.size());
        };
        if (batcher->pendingCount() > 0
            && !prefetchCoversNext(incomingPrefetch, userId, *batcher)) {
            if (prefetchCoversNext(followingPrefetch, userId, *batcher))
                incomingPrefetch = std::move(followingPrefetch);
            else
                incomingPrefetch = ask(batcher->takenCount());
            followingPrefetch.reset();
        }
        const qint64 pendingEnd = batcher->takenCount() + batcher->pendingCount();
        if (incomingPrefetch && !followingPrefetch && pendingEnd > incomingPrefetch->end)
            followingPrefetch = ask(incomingPrefetch->end);
        // What this batch is about to write counts as stored for the reads asked before it.
        for (std::optional<IncomingPrefetch> *p : { &incomingPrefetch, &followingPrefetch }) {
            if (!*p)
                continue;
            for (const IncomingPrepared::Message &m : std::as_const(prepared.messages)) {
                if (!found.stored.contains(m.uuid))
                    (*p)->before.insert(m.uuid);
            }
        }
    }

    // A tip line of a group tells of a change of the group: its open chat reloads its info.
    QStringList changedGroups;
    for (const IncomingPrepared::Message &m : std::as_const(prepared.messages)) {
        if (m.type == QLatin1String("tip") && !m.groupId.isEmpty() && !found.stored.contains(m.uuid)
            && !changedGroups.contains(m.key))
            changedGroups.append(m.key);
    }

    // Every saved copy only for a listener of the batches; the notifications need one per chat.
    const bool allNotices = bool(MessagingHooks::incomingBatchStored);
    const IncomingRows rows = IncomingBatch::build(std::move(prepared), found.stored,
        std::move(known), MessageRecord::now(), storedAuthors(), allNotices);
    // Another user signed in while this batch was read: it belongs to nobody now.
    const bool userChanged = ImMessageAction::sessionUserId() != userId;
    if (rows.messages.isEmpty() || userChanged) {
        if (userChanged)
            qInfo("[im_message] the user changed: %lld incoming messages not stored",
                qlonglong(rows.messages.size()));
        else
            ImMessageAction::chatData().insert(rows.summaries); // untouched: nothing was new
        if (!hold)
            co_await ImDb::commitHeld();
        co_return;
    }
    ImMessageAction::chatData().insert(rows.summaries);
    QList<DbBatch> writes = IncomingBatch::writes(rows);
    if (hold) {
        // Later requests see the rows at once; the burst's last batch commits them all.
        ImDb::holdBatches(std::move(writes));
    } else {
        QCoro::Task<QList<DbBatchResults>> writing = ImDb::writeBatches(std::move(writes));
        const QList<DbBatchResults> written = co_await writing;
        // No open file wrote nothing: not stored, so not to be acknowledged.
        if (written.isEmpty())
            throw DbError(SQLITE_CANTOPEN, QStringLiteral("the database is not open"));
    }
    storedAuthors().unite(rows.authors);

    ImMessageAction::scheduleChatListRefresh(ImMessageAction::chatListRefreshDelayMs);
    if (MessagingHooks::reloadOpenChatInfo) {
        for (const QString &key : std::as_const(changedGroups))
            MessagingHooks::reloadOpenChatInfo(key);
    }
    if (MessagingHooks::reloadOpenChat && MessagingHooks::topChatKey
        && !MessagingHooks::topChatKey().isEmpty())
        co_await MessagingHooks::reloadOpenChat();
    const auto currentChat = [](const QString &key) -> std::optional<QVariantMap> {
        auto it = ImMessageAction::chatData().constFind(key);
        if (it == ImMessageAction::chatData().cend())
            return std::nullopt;
        return it.value();
    };
    const QString topChat = MessagingHooks::topChatKey ? MessagingHooks::topChatKey() : QString();
    if (allNotices) {
        QVariantList copies;
        copies.reserve(rows.notices.size());
        for (const QVariantMap &n : rows.notices)
            copies.append(n);
        IncomingNotifications::notifyIncomingMessages(copies, topChat, currentChat);
    } else {
        IncomingNotifications::notifyPicked(
            rows.alertKeys, [&rows](qsizetype i) { return rows.alertCopy(i); }, topChat,
            currentChat);
    }
    if (MessagingHooks::incomingBatchStored)
        MessagingHooks::incomingBatchStored(rows.notices);
}
