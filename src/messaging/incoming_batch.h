// One batch of incoming chat messages turned into the rows the engine writes, and their writes.
#pragma once

#include "messaging/db/im_db.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The rows of one batch, in the order they are written.
struct IncomingRows {
    QList<DbValues> messages;
    QList<DbValues> chatInserts;
    QList<DbValues> chatUpdates;
    QList<DbValues> members;
    QList<DbValues> chatUsers;
    // The saved copies with _chat and _status, for the notifications.
    QList<QVariantMap> notices;
    // Chat key to the summary after the batch.
    QHash<QString, QVariantMap> summaries;
};

class IncomingBatch {
public:
    // The uuids worth a look: non-empty, first occurrence, not recalled.
    static QStringList candidates(const QList<QVariantMap> &batch, const QSet<QString> &recalled);
    // The candidates already in message_list.
    static QCoro::Task<QSet<QString>> storedUuids(QStringList candidates);
    // The chat keys of the batch's conversations that `cache` does not cover.
    static QStringList uncachedChatKeys(const QList<QVariantMap> &batch,
        const QSet<QString> &stored, const QHash<QString, QVariantMap> &cache);
    // The summaries stored under these keys.
    static QCoro::Task<QHash<QString, QVariantMap>> chatRows(QStringList keys);

    // Walks the batch in order: message rows, the summaries they make (those in `known` are
    // updated, the others inserted), author rows and notification copies; skips what is stored,
    // recalled or repeated.
    static IncomingRows build(const QList<QVariantMap> &batch, const QSet<QString> &stored,
        const QSet<QString> &recalled, const QHash<QString, QVariantMap> &known,
        const QString &stamp);

    // The five writes, each one batch in its own transaction, in order: messages, new chats
    // (merged into a row of the same key written meanwhile: counts add up, the newer message
    // wins), known chats, group members, chat users.
    static QCoro::Task<> store(IncomingRows rows);
};
