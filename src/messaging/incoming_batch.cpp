#include "messaging/incoming_batch.h"

#include "messaging/map_fields.h"

#include "messaging/chat_logic.h"
#include "messaging/chat_summary.h"
#include "messaging/im_message_action.h"
#include "messaging/incoming_notifications.h"
#include "messaging/message_author.h"
#include "messaging/model/chat_model.h"
#include "messaging/model/chat_user_model.h"
#include "messaging/model/group_chat_user_model.h"
#include "messaging/model/message_model.h"
#include "messaging/variant_text.h"

#include <QCoro/QCoroFuture>

namespace {

using VariantText::textOf;

bool isMap(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QVariantMap;
}

bool isTrueBool(const QVariant &v)
{
    return v.metaType().id() == QMetaType::Bool && v.toBool();
}

bool isFalseBool(const QVariant &v)
{
    return v.metaType().id() == QMetaType::Bool && !v.toBool();
}

QVariantMap newSummary(const IncomingPrepared::Message &m, const QString &stamp)
{
    const QString title = m.name.isEmpty() ? m.title : m.name;
    QVariantMap s;
    s.insert(QStringLiteral("uuid"), m.key);
    s.insert(QStringLiteral("user_id"), m.userId);
    s.insert(QStringLiteral("group_id"), m.groupId);
    s.insert(QStringLiteral("title"), title);
    s.insert(QStringLiteral("avatar"), m.avatar);
    s.insert(QStringLiteral("chat_type"),
        m.groupId.isEmpty() ? QStringLiteral("chat") : QStringLiteral("group"));
    s.insert(QStringLiteral("unread"), isTrueBool(m.data.value(QStringLiteral("unread"))));
    s.insert(QStringLiteral("remind"), !isFalseBool(m.remind));
    s.insert(QStringLiteral("show_nick"), isTrueBool(m.data.value(QStringLiteral("show_nick"))));
    s.insert(QStringLiteral("updated_at"), m.time.isEmpty() ? stamp : m.time);
    return s;
}

DbValues values(std::initializer_list<QVariant> list)
{
    return DbValues(list);
}

// A JSON array of the texts, for json_each; written directly, as every batch asks for one. The
// runs of a text that need no escape (all of a uuid or a key) are copied whole.
QString jsonList(const QStringList &items)
{
    qsizetype size = 2;
    for (const QString &item : items)
        size += item.size() + 3;
    QString out;
    out.reserve(size);
    out += u'[';
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += u',';
        out += u'"';
        const QStringView item(items.at(i));
        qsizetype from = 0;
        for (qsizetype k = 0; k < item.size(); ++k) {
            const char16_t u = item[k].unicode();
            if (u != u'"' && u != u'\\' && u >= 0x20)
                continue;
            out += item.sliced(from, k - from);
            if (u < 0x20) {
                out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
            } else {
                out += u'\\';
                out += QChar(u);
            }
            from = k + 1;
        }
        out += item.sliced(from);
        out += u'"';
    }
    out += u']';
    return out;
}

// New conversations meeting a row of the same key written meanwhile (by the sync or a send) merge
// into it: unread counts add up and the content follows the newer message.
constexpr SqlText chatUpsert
    = "INSERT INTO chat_list (uuid,user_id,group_id,title,avatar,chat_type,unread,remind,"
      "show_nick,updated_at,content,msg_type,send_user_id,status,time,count,action) "
      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(uuid) DO UPDATE SET "
      "title = CASE WHEN excluded.title <> '' THEN excluded.title ELSE chat_list.title END, "
      "avatar = CASE WHEN excluded.avatar <> '' THEN excluded.avatar ELSE chat_list.avatar END, "
      "count = COALESCE(chat_list.count, 0) + excluded.count, "
      "unread = CASE WHEN COALESCE(chat_list.count, 0) + excluded.count > 0 "
      "OR COALESCE(chat_list.unread, 0) = 1 THEN 1 ELSE excluded.unread END, "
      "content = CASE WHEN COALESCE(chat_list.time, '') <= excluded.time "
      "THEN excluded.content ELSE chat_list.content END, "
      "msg_type = CASE WHEN COALESCE(chat_list.time, '') <= excluded.time "
      "THEN excluded.msg_type ELSE chat_list.msg_type END, "
      "send_user_id = CASE WHEN COALESCE(chat_list.time, '') <= excluded.time "
      "THEN excluded.send_user_id ELSE chat_list.send_user_id END, "
      "status = CASE WHEN COALESCE(chat_list.time, '') <= excluded.time "
      "THEN excluded.status ELSE chat_list.status END, "
      "action = CASE WHEN COALESCE(chat_list.time, '') <= excluded.time "
      "THEN excluded.action ELSE chat_list.action END, "
      "updated_at = CASE WHEN COALESCE(chat_list.time, '') <= excluded.time "
      "THEN excluded.updated_at ELSE chat_list.updated_at END, "
      "time = CASE WHEN COALESCE(chat_list.time, '') <= excluded.time "
      "THEN excluded.time ELSE chat_list.time END";

bool countedByTheService(const QString &key, const QString &time)
{
    const QHash<QString, QString> &through = IncomingBatch::countedThrough();
    const auto it = through.constFind(key);
    return it != through.cend() && !time.isEmpty() && time <= *it;
}

constexpr SqlText chatUpdate
    = "title=?,avatar=?,unread=?,updated_at=?,content=?,msg_type=?,send_user_id=?,status=?,"
      "time=?,count=?,action=? WHERE uuid=?";

// A message the user deleted here counts as stored: a frame of it still on its way (a redelivery,
// or one sent before the delete) brings it back nowhere.
constexpr SqlText storedUuidsQuery
    = "WITH ids(uuid) AS (SELECT value FROM json_each(?)) "
      "SELECT uuid FROM message_list WHERE uuid IN (SELECT uuid FROM ids) "
      "UNION ALL SELECT uuid FROM deleted_message WHERE uuid IN (SELECT uuid FROM ids)";

// The same check in the insert itself, for a delete made after the batch's read.
constexpr SqlText messageInsert
    = "INSERT INTO message_list (uuid,user_id,group_id,quote_id,send_user_id,content,msg_type,"
      "action,status,time,created_at) SELECT ?,?,?,?,?,?,?,?,?,?,? "
      "WHERE NOT EXISTS (SELECT 1 FROM deleted_message WHERE uuid = ?1)";

const QStringList &memberColumns()
{
    static const QStringList c { QStringLiteral("flag"), QStringLiteral("group_id"),
        QStringLiteral("user_id"), QStringLiteral("name"), QStringLiteral("avatar") };
    return c;
}

const QStringList &chatUserColumns()
{
    static const QStringList c { QStringLiteral("user_id"), QStringLiteral("name"),
        QStringLiteral("avatar") };
    return c;
}

constexpr SqlText chatsByKey
    = "SELECT * FROM chat_list WHERE uuid IN (SELECT value FROM json_each(?))";

// What a batch reads of each message, in the map's order.
enum Field : size_t {
    fAction,
    fAvatar,
    fContent,
    fCreatedAt,
    fData,
    fGroup,
    fGroupId,
    fMsgType,
    fName,
    fQuoteId,
    fRemind,
    fSendUserId,
    fStatus,
    fTime,
    fTitle,
    fType,
    fUser,
    fUserId,
    fUuid,
    fieldCount
};
using MessageFields = MapFields<fieldCount>;
constexpr MessageFields::Names messageFieldNames { "action", "avatar", "content", "created_at",
    "data", "group", "group_id", "msg_type", "name", "quote_id", "remind", "send_user_id", "status",
    "time", "title", "type", "user", "user_id", "uuid" };
static_assert(MessageFields::inMapOrder(messageFieldNames));

} // namespace

IncomingPrepared IncomingBatch::prepare(
    const QList<QVariantMap> &batch, const QSet<QString> &recalled)
{
    IncomingPrepared out;
    out.messages.reserve(batch.size());
    QSet<QString> handled;
    QSet<QString> seenKeys;
    for (const QVariantMap &m : batch) {
        const MessageFields f(m, messageFieldNames);
        IncomingPrepared::Message p;
        p.uuid = textOf(f.value(fUuid));
        if (p.uuid.isEmpty() || handled.contains(p.uuid) || recalled.contains(p.uuid))
            continue;
        handled.insert(p.uuid);
        p.data = m;
        p.sender = textOf(f.value(fSendUserId));
        const bool own = p.sender.isEmpty();
        p.action = own ? QStringLiteral("send") : QStringLiteral("receive");
        p.type = textOf(f.value(fType));
        p.userId = textOf(f.value(fUserId));
        p.groupId = textOf(f.value(fGroupId));
        p.quoteId = textOf(f.value(fQuoteId));
        p.content = textOf(f.value(fData));
        p.time = textOf(f.value(fTime));
        p.title = textOf(f.value(fTitle));
        p.remind = f.value(fRemind);
        // Errors and warnings are stored as they are: no summary, no authors.
        p.conversation = p.type != QLatin1String("error") && p.type != QLatin1String("waring");
        if (p.conversation) {
            p.status = own ? 3 : 2;
            const QVariant user = f.value(fUser);
            const QVariant group = p.groupId.isEmpty() ? QVariant() : f.value(fGroup);
            if (user.metaType().id() == QMetaType::QString
                || group.metaType().id() == QMetaType::QString) {
                // JSON texts to decode: the formatting itself, once, keeps its warnings.
                QVariantMap formattedMap = formatted(p);
                p.name = textOf(formattedMap.value(QStringLiteral("name")));
                p.avatar = textOf(formattedMap.value(QStringLiteral("avatar")));
                const QVariant author = formattedMap.value(QStringLiteral("user"));
                const QVariantMap a = isMap(author) ? author.toMap() : formattedMap;
                p.authorName = textOf(a.value(QStringLiteral("name")));
                p.authorAvatar = textOf(a.value(QStringLiteral("avatar")));
                p.formatted = std::move(formattedMap);
            } else {
                p.name = textOf(f.value(fName));
                p.avatar = textOf(f.value(fAvatar));
                const bool userMap = isMap(user);
                if (userMap) {
                    const QVariantMap u = user.toMap();
                    p.name = textOf(u.value(QStringLiteral("name")));
                    p.avatar = textOf(u.value(QStringLiteral("avatar")));
                    p.authorName = p.name;
                    p.authorAvatar = p.avatar;
                }
                if (isMap(group)) {
                    const QVariantMap g = group.toMap();
                    p.name = textOf(g.value(QStringLiteral("name")));
                    p.avatar = textOf(g.value(QStringLiteral("avatar")));
                }
                if (!userMap) {
                    p.authorName = p.name;
                    p.authorAvatar = p.avatar;
                }
            }
            // An own one-to-one message (from another device) carries its author's card, not
            // the peer's: it never names the chat.
            if (own && p.groupId.isEmpty()) {
                p.name.clear();
                p.avatar.clear();
            }
            p.applied = ChatSummary::messageOf(f.value(fType), f.value(fMsgType), f.value(fTime),
                f.value(fCreatedAt), f.value(fData), f.value(fContent), f.value(fSendUserId),
                f.value(fStatus), f.value(fAction));
            p.applied.status = p.status;
            p.applied.action = p.action;
            p.key = ChatLogic::getUUID(m);
            if (!seenKeys.contains(p.key)) {
                seenKeys.insert(p.key);
                out.chatKeys.append(p.key);
            }
        }
        out.uuids.append(p.uuid);
        out.messages.append(std::move(p));
    }
    return out;
}

QVariantMap IncomingRows::alertCopy(qsizetype index) const
{
    QVariantMap copy = IncomingBatch::formatted(alertMessages.at(index));
    copy.insert(QStringLiteral("_chat"), alertChats.at(index));
    copy.insert(QStringLiteral("_status"), alertMessages.at(index).status);
    return copy;
}

QVariantMap IncomingBatch::formatted(const IncomingPrepared::Message &p)
{
    if (p.formatted)
        return *p.formatted;
    QVariantMap m = p.data;
    m.insert(QStringLiteral("action"), p.action);
    if (p.conversation) {
        MessageAuthor::withAuthor(m);
        m.insert(QStringLiteral("status"), p.status);
    }
    return m;
}

IncomingRows IncomingBatch::build(const QList<QVariantMap> &batch, const QSet<QString> &stored,
    const QSet<QString> &recalled, const QHash<QString, QVariantMap> &known, const QString &stamp,
    const QSet<QString> &knownAuthors, bool allNotices)
{
    return build(prepare(batch, recalled), stored, known, stamp, knownAuthors, allNotices);
}

// Walks the prepared batch in order: the message rows, the summaries they make (known ones from
// `known`), the author rows and the notification copies. Skips what is stored.
IncomingRows IncomingBatch::build(IncomingPrepared prepared, const QSet<QString> &stored,
    QHash<QString, QVariantMap> known, const QString &stamp, const QSet<QString> &knownAuthors,
    bool allNotices)
{
    IncomingRows out;
    QStringList keyOrder;
    QSet<QString> newKeys;
    const QList<IncomingPrepared::Message> &messages = prepared.messages;

    // The summaries the batch starts from, and, unless every copy is wanted, the one message of
    // each chat whose copy the notifications can use: the last that may alert.
    QHash<QString, QString> alertKeyOf; // chat key to the notifications' key of its summary
    QHash<QString, qsizetype> lastAlert;
    // Chat key to its last message: a chat that changes after its alert needs a copy of the
    // summary at the alert, the others give the summary at the end.
    QHash<QString, qsizetype> lastTouch;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const IncomingPrepared::Message &p = messages.at(i);
        if (!p.conversation || stored.contains(p.uuid))
            continue;
        auto it = out.summaries.find(p.key);
        if (it == out.summaries.end()) {
            const auto k = known.find(p.key);
            if (k != known.end()) {
                it = out.summaries.insert(p.key, std::move(k.value()));
                known.erase(k);
            } else {
                it = out.summaries.insert(p.key, newSummary(p, stamp));
                newKeys.insert(p.key);
            }
            keyOrder.append(p.key);
            if (!allNotices)
                alertKeyOf.insert(p.key, IncomingNotifications::chatKey(it.value()));
        }
        lastTouch.insert(p.key, i);
        if (!allNotices && IncomingNotifications::mayAlert(p.remind, p.sender, p.type)) {
            const QString &alertKey = alertKeyOf[p.key];
            if (!lastAlert.contains(alertKey))
                out.alertKeys.append(alertKey);
            lastAlert.insert(alertKey, i);
        }
    }

    QHash<qsizetype, QVariantMap> chatAtAlert;
    out.messages.reserve(messages.size());
    if (allNotices)
        out.notices.reserve(messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const IncomingPrepared::Message &p = messages.at(i);
        if (stored.contains(p.uuid))
            continue;
        const QString &sender = p.sender;
        const bool own = sender.isEmpty();
        int status = 2;
        int noticeStatus = -1;
        QVariantMap chatAfter;

        if (p.conversation) {
            status = p.status;
            noticeStatus = status;
            // Updated in place: a copy is taken only for the notices that need it.
            QVariantMap &summary = out.summaries[p.key];
            QString title = p.name.isEmpty() ? p.title : p.name;
            if (title.isEmpty())
                title = textOf(summary.value(QStringLiteral("title")));
            summary.insert(QStringLiteral("title"), title);
            const QString avatar
                = p.avatar.isEmpty() ? textOf(summary.value(QStringLiteral("avatar"))) : p.avatar;
            summary.insert(QStringLiteral("avatar"), avatar);
            ChatSummary::apply(summary, p.applied, !own && !countedByTheService(p.key, p.time));
            if (allNotices)
                chatAfter = summary;
            else if (lastAlert.value(alertKeyOf.value(p.key), -1) == i
                && lastTouch.value(p.key) != i)
                chatAtAlert.insert(i, summary);

            if (!sender.isEmpty()) {
                const QString memberKey = IncomingBatch::memberKey(p.groupId, sender);
                if (!p.groupId.isEmpty() && !knownAuthors.contains(memberKey)
                    && !out.authors.contains(memberKey)) {
                    out.members.append(values({ p.groupId + QLatin1Char('_') + sender, p.groupId,
                        sender, p.authorName, p.authorAvatar }));
                    out.authors.insert(memberKey);
                }
                const QString userKey = IncomingBatch::chatUserKey(sender);
                if (!p.userId.isEmpty() && !knownAuthors.contains(userKey)
                    && !out.authors.contains(userKey)) {
                    out.chatUsers.append(values({ sender, p.name, p.avatar }));
                    out.authors.insert(userKey);
                }
            }
        }

        out.messages.append(values({ p.uuid, p.userId, p.groupId, p.quoteId, sender, p.content,
            p.type, p.action, status, p.time.isEmpty() ? stamp : p.time, stamp }));
        if (allNotices) {
            QVariantMap notice = formatted(p);
            notice.insert(QStringLiteral("_chat"), chatAfter);
            notice.insert(QStringLiteral("_status"), noticeStatus);
            out.notices.append(std::move(notice));
        }
    }
    out.alertMessages.reserve(out.alertKeys.size());
    out.alertChats.reserve(out.alertKeys.size());
    for (const QString &alertKey : std::as_const(out.alertKeys)) {
        const qsizetype i = lastAlert.value(alertKey);
        const IncomingPrepared::Message &p = messages.at(i);
        out.alertMessages.append(p);
        const auto at = chatAtAlert.constFind(i);
        out.alertChats.append(at != chatAtAlert.cend() ? at.value() : out.summaries.value(p.key));
    }

    for (auto it = known.begin(); it != known.end(); ++it)
        out.summaries.insert(it.key(), std::move(it.value()));
    for (const QString &key : std::as_const(keyOrder)) {
        const QVariantMap &summary = out.summaries[key];
        const ChatSummary::Stored f = ChatSummary::stored(summary);
        if (newKeys.contains(key)) {
            const QString chatType = textOf(summary.value(QStringLiteral("chat_type")));
            out.chatInserts.append(values({ key, textOf(summary.value(QStringLiteral("user_id"))),
                textOf(summary.value(QStringLiteral("group_id"))),
                textOf(summary.value(QStringLiteral("title"))),
                textOf(summary.value(QStringLiteral("avatar"))),
                chatType.isEmpty() ? QStringLiteral("chat") : chatType, f.unread,
                MessageRecord::dbFlag(summary.value(QStringLiteral("remind")), 1),
                MessageRecord::dbFlag(summary.value(QStringLiteral("show_nick")), 0), f.updatedAt,
                f.content, f.msgType, f.sendUserId, f.status, f.time, f.count, f.action }));
        } else {
            out.chatUpdates.append(values({ textOf(summary.value(QStringLiteral("title"))),
                textOf(summary.value(QStringLiteral("avatar"))), f.unread, f.updatedAt, f.content,
                f.msgType, f.sendUserId, f.status, f.time, f.count, f.action, key }));
        }
    }
    return out;
}

// The uuids of one batch worth a look: non-empty, first occurrence, not recalled.
QStringList IncomingBatch::candidates(
    const QList<QVariantMap> &batch, const QSet<QString> &recalled)
{
    QStringList candidates;
    QSet<QString> seen;
    for (const QVariantMap &m : batch) {
        const QString uuid = textOf(m.value(QStringLiteral("uuid")));
        if (uuid.isEmpty() || seen.contains(uuid) || recalled.contains(uuid))
            continue;
        seen.insert(uuid);
        candidates.append(uuid);
    }
    return candidates;
}

QFuture<QList<DbRows>> IncomingBatch::startLookup(
    const QStringList &candidates, const QStringList &chatKeys)
{
    QList<std::pair<SqlText, DbValues>> reads;
    reads.append({ storedUuidsQuery, DbValues { jsonList(candidates) } });
    if (!chatKeys.isEmpty())
        reads.append({ chatsByKey, DbValues { jsonList(chatKeys) } });
    return ImDb::startOpenAndQuery(std::move(reads));
}

QCoro::Task<IncomingLookup> IncomingBatch::finishLookup(QFuture<QList<DbRows>> answer)
{
    const QList<DbRows> results = co_await answer;
    IncomingLookup out;
    if (!results.isEmpty()) {
        for (const DbRow &row : results.at(0)) {
            const QString uuid = textOf(row.value(QStringLiteral("uuid")));
            if (!uuid.isEmpty())
                out.stored.insert(uuid);
        }
    }
    if (results.size() > 1) {
        for (const DbRow &row : ImMessageAction::model().format(results.at(1)))
            out.chats.insert(textOf(row.value(QStringLiteral("uuid"))), row);
    }
    co_return out;
}

QCoro::Task<IncomingLookup> IncomingBatch::lookup(QStringList candidates, QStringList chatKeys)
{
    QCoro::Task<IncomingLookup> reading = finishLookup(startLookup(candidates, chatKeys));
    co_return co_await reading;
}

QList<DbBatch> IncomingBatch::writes(const IncomingRows &rows)
{
    QList<DbBatch> writes;
    writes.reserve(5);
    writes.append(ImDb::insertBatch(messageInsert, rows.messages));
    writes.append(ImDb::insertBatch(chatUpsert, rows.chatInserts));
    writes.append(
        ImDb::updateBatchIn(ImMessageAction::model().table(), chatUpdate, rows.chatUpdates));
    writes.append(ImDb::insertBatchInto(
        ImMessageAction::groupUserModel().table(), memberColumns(), rows.members));
    writes.append(ImDb::insertBatchInto(
        ImMessageAction::userModel().table(), chatUserColumns(), rows.chatUsers));
    return writes;
}

QCoro::Task<> IncomingBatch::store(IncomingRows rows)
{
    QCoro::Task<QList<DbBatchResults>> writing = ImDb::writeBatches(writes(rows));
    co_await writing;
}

QString IncomingBatch::memberKey(const QString &groupId, const QString &userId)
{
    return QStringLiteral("g:") + groupId + QLatin1Char('_') + userId;
}

QString IncomingBatch::chatUserKey(const QString &userId)
{
    return QStringLiteral("u:") + userId;
}

QString IncomingBatch::messageInsertSql()
{
    return messageInsert.toString();
}

QString IncomingBatch::chatUpsertSql()
{
    return chatUpsert.toString();
}

QString IncomingBatch::chatUpdateSql()
{
    return QStringLiteral("UPDATE `chat_list` SET ") + chatUpdate.toString();
}

QString IncomingBatch::memberInsertSql()
{
    return ImDb::insertStatement(QStringLiteral("group_chat_user"), memberColumns());
}

QString IncomingBatch::chatUserInsertSql()
{
    return ImDb::insertStatement(QStringLiteral("chat_user"), chatUserColumns());
}

QHash<QString, QString> &IncomingBatch::countedThrough()
{
    static QHash<QString, QString> through;
    return through;
}
