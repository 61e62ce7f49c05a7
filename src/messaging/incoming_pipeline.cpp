#include "messaging/incoming_pipeline.h"

#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "messaging/db/im_db.h"
#include "messaging/incoming_batch.h"
#include "messaging/incoming_notifications.h"
#include "messaging/map_fields.h"
#include "messaging/message_author.h"
#include "messaging/message_batcher.h"
#include "messaging/messaging_hooks.h"
#include "messaging/messaging_settings.h"
#include "messaging/socket/frame_json.h"
#include "messaging/variant_text.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

using VariantText::textOf;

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

} // namespace

// Once per run of failures: the notice, and the status that stays until a write succeeds.
void IncomingPipeline::reportStoreFailure(const QString &reason)
{
    if (m_storeFailing)
        return;
    m_storeFailing = true;
    m_socket.setStoreFailing(true);
    ConfirmOptions options;
    options.showCancel = false;
    options.tag = storeFailureTag;
    UI::confirm(lg(QStringLiteral("Messages cannot be saved: %reason%"),
                    { { QStringLiteral("reason"), reason } }),
        {}, std::move(options));
}

void IncomingPipeline::clearStoreFailure()
{
    if (!m_storeFailing)
        return;
    m_storeFailing = false;
    m_socket.setStoreFailing(false);
    UI::closeDialogs(storeFailureTag);
}

namespace {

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

// One acknowledgement on the sending road, which waits for the reconnect; never raises.
QCoro::Task<> sendReceivedLater(MessageSocket &socket, QString uuid, QString type)
{
    try {
        co_await socket.send(receivedFrame(uuid, type));
    } catch (...) {
        // Not retried: the server sends the frame again.
    }
}

// The acknowledgements of a commit made while the socket was closed wait for the reconnect
// together: a wait of their own each would hold a timer each, thousands in a burst.
QCoro::Task<> sendWhenReconnected(MessageSocket &socket, QList<SocketMessage> frames)
{
    const qsizetype count = frames.size();
    QCoro::Task<bool> waiting = socket.waitUntilOpen();
    const bool open = co_await waiting;
    // Not sent: the service sends the frames again.
    if (!open || !socket.sendWhenOpen(std::move(frames)))
        qInfo(
            "[im_message] %lld acknowledgements not sent: the socket is closed", qlonglong(count));
}

} // namespace

// Once the waiting frames are stored, the service is asked for those it kept.
void IncomingPipeline::askForFramesLeft()
{
    if (!m_framesLeftToTheService || !m_batcher || m_batcher->pendingCount() > 0)
        return;
    m_framesLeftToTheService = false;
    IncomingBatch::countedThrough().clear();
    // On a closed socket the next connect subscribes anyway.
    m_socket.sendWhenOpen(SocketMessage(QStringLiteral("subscribe"), QStringLiteral("chat")));
}

// The batches of a commit are stored: their frames are acknowledged now, in arrival order.
void IncomingPipeline::acknowledgeStored(const QList<QVariantMap> &items)
{
    clearStoreFailure();
    // Nobody is signed in: nothing was stored, and the next session's socket is not theirs.
    if (MessagingStore::sessionUserId().isEmpty())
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
    if (frames.isEmpty() || m_socket.sendWhenOpen(frames))
        return;
    detached(sendWhenReconnected(m_socket, std::move(frames)), "im_message", "acknowledgement");
}

QCoro::Task<> IncomingPipeline::saveAuthor(bool group, QVariantMap author)
{
    if (MessagingStore::sessionUserId().isEmpty())
        co_return;
    try {
        if (group)
            co_await m_store.groupUsers().save(std::move(author));
        else
            co_await m_store.users().save(std::move(author));
    } catch (...) {
        // A display name that could not be stored is stored with the next message.
    }
}

IncomingPipeline::IncomingPipeline(
    MessagingStore &store, Conversations &conversations, MessageSocket &socket)
    : m_store(store)
    , m_conversations(conversations)
    , m_socket(socket)
{
}

void IncomingPipeline::resetPrefetch()
{
    m_prefetch = std::nullopt;
    m_followingPrefetch = std::nullopt;
}

void IncomingPipeline::storeLockWait(bool waiting)
{
    if (!waiting)
        clearStoreFailure();
    else if (!MessagingStore::sessionUserId().isEmpty())
        reportStoreFailure(lg(QStringLiteral("The database is in use by another program")));
}

void IncomingPipeline::dispose()
{
    resetPrefetch();
    clearStoreFailure();
    m_framesLeftToTheService = false;
    IncomingBatch::countedThrough().clear();
    if (m_batcher) {
        m_batcher->dispose();
        m_batcher->deleteLater();
        m_batcher = nullptr;
    }
    m_recalled.clear();
    m_storedAuthors.clear();
}

MessageBatcher &IncomingPipeline::messageBatcher()
{
    if (!m_batcher) {
        m_batcher = new MessageBatcher(
            [this](QList<QVariantMap> batch) { return saveIncomingMessages(std::move(batch)); });
        m_batcher->setMaxHoldMs(ImDb::heldCommitMs);
        QObject::connect(m_batcher, &MessageBatcher::committed, m_batcher,
            [this](const QList<QVariantMap> &items) { acknowledgeStored(items); });
    }
    return *m_batcher;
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

bool isMap(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QVariantMap;
}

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
        if (m_callListener.signal)
            m_callListener.signal(message);
    } else if (fault) {
        // Stored, it would make a conversation of nobody that stays in the list.
        qWarning("[im_message] a chat frame that is no message was dropped: %s", fault);
        // Every received frame is acknowledged, so the service stops sending this one; a uuid or
        // type of another kind would name some other frame.
        if (ackable)
            acknowledge(uuid, type);
    } else if (m_storeFailing
        && messageBatcher().heldCount() >= MessagingSettings::maxIncomingHeldWhileStoreFails) {
        // Not acknowledged: the service keeps it, and memory stays bounded however long the
        // store fails.
        if (!std::exchange(m_framesLeftToTheService, true))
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
    if (!m_socket.sendWhenOpen(receivedFrame(uuid, type)))
        detached(sendReceivedLater(m_socket, uuid, type), "im_message", "acknowledgement");
}

void IncomingPipeline::enqueueIncomingMessage(const QVariantMap &message)
{
    messageBatcher().add(QVariantMap(message));
}

QVariantMap &IncomingPipeline::formatData(QVariantMap &message, bool save)
{
    if (!save)
        return MessageAuthor::withAuthor(message);
    if (std::optional<QVariantMap> author = MessageAuthor::normalise(message)) {
        const bool group = !textOf(message.value(QStringLiteral("group_id"))).isEmpty();
        saveAuthor(group, std::move(*author));
    }
    return message;
}

QCoro::Task<> IncomingPipeline::saveIncomingMessages(QList<QVariantMap> batch)
{
    if (batch.isEmpty())
        co_return;
    const QString userId = MessagingStore::sessionUserId();
    if (userId.isEmpty()) {
        qInfo("[im_message] nobody is signed in: %lld incoming messages not stored",
            qlonglong(batch.size()));
        co_return;
    }
    // More batches of the same burst follow: this one's writes may wait for their commit.
    const bool hold = m_batcher && m_batcher->holdsCommit();
    try {
        co_await storeIncomingBatch(std::move(batch), userId, hold);
    } catch (...) {
        // Summaries and authors of this batch, and of the burst's held ones, may not be stored.
        m_conversations.chatData().clear();
        m_storedAuthors.clear();
        resetPrefetch();
        if (MessagingStore::sessionUserId() == userId)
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
    IncomingPrepared prepared = IncomingBatch::prepare(batch, m_recalled);
    if (prepared.uuids.isEmpty()) {
        if (!hold)
            co_await ImDb::commitHeld();
        co_return;
    }
    // Summaries made earlier stay in memory; the others are read with the stored uuids, in one
    // request.
    QStringList uncached;
    for (const QString &key : std::as_const(prepared.chatKeys)) {
        if (!m_conversations.chatData().contains(key))
            uncached.append(key);
    }
    IncomingLookup found;
    if (!prefetchCovers(m_prefetch, userId, prepared.uuids)
        && prefetchCovers(m_followingPrefetch, userId, prepared.uuids)) {
        m_prefetch = std::move(m_followingPrefetch);
        m_followingPrefetch.reset();
    }
    const bool covered = uncached.isEmpty() && prefetchCovers(m_prefetch, userId, prepared.uuids);
    if (covered) {
        if (!m_prefetch->stored) {
            QCoro::Task<IncomingLookup> reading = IncomingBatch::finishLookup(m_prefetch->answer);
            IncomingLookup answer = co_await reading;
            if (!m_prefetch)
                throw DbError(SQLITE_ABORT, QStringLiteral("the incoming road was reset"));
            m_prefetch->stored = std::move(answer.stored);
        }
        for (const QString &uuid : std::as_const(prepared.uuids)) {
            if (m_prefetch->stored->contains(uuid) || m_prefetch->before.contains(uuid))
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
        auto cached = m_conversations.chatData().find(key);
        if (cached == m_conversations.chatData().end())
            continue;
        known.insert(key, std::move(cached.value()));
        m_conversations.chatData().erase(cached);
    }

    if (hold) {
        // The next batches' read is asked now, unless an earlier one covers the next batch: it is
        // answered while this batch is built, and before this batch's write.
        // Each pending item is looked at once, when the read whose window holds it is asked.
        const qsizetype window = qsizetype(prefetchBatches) * m_batcher->maxBatch();
        const auto ask = [&](qint64 from) {
            const QList<QVariantMap> items = m_batcher->itemsFrom(from, window);
            const QStringList uuids = IncomingBatch::candidates(items, m_recalled);
            return startPrefetch(userId, uuids, from + items.size());
        };
        if (m_batcher->pendingCount() > 0 && !prefetchCoversNext(m_prefetch, userId, *m_batcher)) {
            if (prefetchCoversNext(m_followingPrefetch, userId, *m_batcher))
                m_prefetch = std::move(m_followingPrefetch);
            else
                m_prefetch = ask(m_batcher->takenCount());
            m_followingPrefetch.reset();
        }
        const qint64 pendingEnd = m_batcher->takenCount() + m_batcher->pendingCount();
        if (m_prefetch && !m_followingPrefetch && pendingEnd > m_prefetch->end)
            m_followingPrefetch = ask(m_prefetch->end);
        // What this batch is about to write counts as stored for the reads asked before it.
        for (std::optional<IncomingPrefetch> *p : { &m_prefetch, &m_followingPrefetch }) {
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
        std::move(known), MessageRecord::now(), m_storedAuthors, allNotices);
    // Another user signed in while this batch was read: it belongs to nobody now.
    const bool userChanged = MessagingStore::sessionUserId() != userId;
    if (rows.messages.isEmpty() || userChanged) {
        if (userChanged)
            qInfo("[im_message] the user changed: %lld incoming messages not stored",
                qlonglong(rows.messages.size()));
        else
            m_conversations.chatData().insert(rows.summaries); // untouched: nothing was new
        if (!hold)
            co_await ImDb::commitHeld();
        co_return;
    }
    m_conversations.chatData().insert(rows.summaries);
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
    m_storedAuthors.unite(rows.authors);

    Conversations::scheduleChatListRefresh(MessagingSettings::chatListRefreshDelayMs);
    if (MessagingHooks::reloadOpenChatInfo) {
        for (const QString &key : std::as_const(changedGroups))
            MessagingHooks::reloadOpenChatInfo(key);
    }
    if (MessagingHooks::reloadOpenChat && MessagingHooks::topChatKey
        && !MessagingHooks::topChatKey().isEmpty())
        co_await MessagingHooks::reloadOpenChat();
    const auto currentChat = [this](const QString &key) -> std::optional<QVariantMap> {
        auto it = m_conversations.chatData().constFind(key);
        if (it == m_conversations.chatData().cend())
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
