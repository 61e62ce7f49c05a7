// One batch of incoming chat messages turned into the rows the engine writes, and their writes.
#pragma once

#include "messaging/chat_summary.h"
#include "messaging/db/im_db.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// A batch made ready before the database is asked about it: the messages worth a look (uuid
// non-empty, first occurrence, not recalled), with what the rows take of them read once; the
// received maps themselves are left as they are.
struct IncomingPrepared {
    struct Message {
        QVariantMap data; // as received
        QString uuid;
        QString sender;
        QString type;
        QString key; // empty for errors and warnings
        bool conversation = false;
        // The formatted message's values (user and group names applied to conversations).
        QString userId, groupId, quoteId, content, time, name, title, avatar, action;
        int status = 2;
        QVariant remind; // as received
        // The name and avatar of the author row: the user map's, else the message's own.
        QString authorName, authorAvatar;
        // What the chat summary takes of the formatted message.
        ChatSummary::Message applied;
        // Only when a user or group text had to be decoded: the formatted map, made once.
        std::optional<QVariantMap> formatted;
    };
    QList<Message> messages;
    QStringList uuids;
    QStringList chatKeys;
};
// The rows of one batch, in the order they are written.
struct IncomingRows {
    QList<DbValues> messages;
    QList<DbValues> chatInserts;
    QList<DbValues> chatUpdates;
    QList<DbValues> members;
    QList<DbValues> chatUsers;
    // The saved copies with _chat and _status, for the notifications: every one when the batch
    // was built with all notices, else only the last copy of each chat that may alert, in the
    // order in which the chats first met one (the notification rules pick no other).
    QList<QVariantMap> notices;
    // Unless every copy was made: the chats that may alert (their notification keys, in the
    // order first met), and for each its last such message and the chat after it; the copy
    // itself is made by alertCopy, when a banner needs it.
    QStringList alertKeys;
    QList<IncomingPrepared::Message> alertMessages;
    QList<QVariantMap> alertChats;
    QVariantMap alertCopy(qsizetype index) const;
    // Chat key to the summary after the batch; the known summaries the batch left alone too.
    QHash<QString, QVariantMap> summaries;
    // The author keys of the member and chat user rows.
    QSet<QString> authors;
};

// What the database holds of a batch: the uuids already stored, the summaries of its chats.
struct IncomingLookup {
    QSet<QString> stored;
    QHash<QString, QVariantMap> chats;
};

class IncomingBatch {
public:
    // The uuids worth a look: non-empty, first occurrence, not recalled.
    static QStringList candidates(const QList<QVariantMap> &batch, const QSet<QString> &recalled);
    // Opens the user's file and reads, in one request, which candidates message_list holds and
    // the summaries stored under chatKeys.
    static QCoro::Task<IncomingLookup> lookup(QStringList candidates, QStringList chatKeys);
    // The same in two steps: asked now, read when awaited.
    static QFuture<QList<DbRows>> startLookup(
        const QStringList &candidates, const QStringList &chatKeys);
    static QCoro::Task<IncomingLookup> finishLookup(QFuture<QList<DbRows>> answer);

    // Walks the batch in order: message rows, the summaries they make (those in `known` are
    // updated, the others inserted), author rows and notification copies; skips what is stored,
    // recalled or repeated.
    // Author rows already stored (authorKey) are left out: they would only fail on their key.
    static IncomingRows build(const QList<QVariantMap> &batch, const QSet<QString> &stored,
        const QSet<QString> &recalled, const QHash<QString, QVariantMap> &known,
        const QString &stamp, const QSet<QString> &knownAuthors = {}, bool allNotices = true);
    // The same in two steps: what needs no database first, so it can run while the database
    // writes the batch before.
    static IncomingPrepared prepare(const QList<QVariantMap> &batch, const QSet<QString> &recalled);
    // `known` is taken: a summary held nowhere else is updated without a copy.
    static IncomingRows build(IncomingPrepared prepared, const QSet<QString> &stored,
        QHash<QString, QVariantMap> known, const QString &stamp,
        const QSet<QString> &knownAuthors = {}, bool allNotices = true);
    // Per chat key: the time through which the service's last conversation answer counted the
    // unread messages. A received message of that time or earlier is stored without counting:
    // the answer counted it already.
    static QHash<QString, QString> &countedThrough();
    // The saved copy of a prepared message: the formatted map with its action and status (the
    // notification copy without _chat and _status).
    static QVariantMap formatted(const IncomingPrepared::Message &message);
    // The key of an author row: "g:" + group_chat_user flag, or "u:" + chat_user user_id.
    static QString memberKey(const QString &groupId, const QString &userId);
    static QString chatUserKey(const QString &userId);

    // The statements of the five writes, for measuring them against plain SQLite.
    static QString messageInsertSql();
    static QString chatUpsertSql();
    static QString chatUpdateSql();
    static QString memberInsertSql();
    static QString chatUserInsertSql();

    // The five writes in one transaction, in order: messages, new chats
    // (merged into a row of the same key written meanwhile: counts add up, the newer message
    // wins), known chats, group members, chat users.
    static QCoro::Task<> store(IncomingRows rows);
    // The same five writes as batches, for ImDb::writeBatches or ImDb::holdBatches.
    static QList<DbBatch> writes(const IncomingRows &rows);
};
