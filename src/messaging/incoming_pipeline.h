// The incoming road of the messaging engine: frames taken and acknowledged, the batcher that folds
// a burst into batches, the early read of the next batch's stored uuids, and the batch store.
// Made once with the engine, with the store and the conversations it writes to.
#pragma once

#include "messaging/conversations.h"
#include "messaging/db/im_db.h"
#include "messaging/message_socket.h"
#include "messaging/messaging_store.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class MessageBatcher;

// The stored-uuid read of the next batches of a burst, asked before this batch's write so
// that they can be built without waiting for the database thread. Its answer lacks the rows
// of the batches written after it was asked (`before`).
struct IncomingPrefetch {
    QString userId;
    // The batcher's items numbered up to `end` (exclusive) were looked at.
    qint64 end = 0;
    QSet<QString> uuids;
    QSet<QString> before;
    QFuture<QList<DbRows>> answer;
    std::optional<QSet<QString>> stored; // the answer, once read
};

class IncomingPipeline {
public:
    // The call subsystem's side of call frames, installed once by it: the signalling frames, and
    // a failed delivery, which it claims (true) when the uuid is its current call's token.
    struct CallListener {
        std::function<void(const QVariantMap &message)> signal;
        std::function<bool(const QString &uuid)> sendFailed;
    };

    IncomingPipeline(MessagingStore &store, Conversations &conversations, MessageSocket &socket);
    IncomingPipeline(const IncomingPipeline &) = delete;
    IncomingPipeline &operator=(const IncomingPipeline &) = delete;

    bool takeIncoming(QVariantMap &message);
    void acknowledge(const QString &uuid, const QString &type);
    void enqueueIncomingMessage(const QVariantMap &message);
    QCoro::Task<> saveIncomingMessages(QList<QVariantMap> batch);
    QCoro::Task<> storeIncomingBatch(QList<QVariantMap> batch, QString userId, bool hold);
    // MessageAuthor::normalise, and the author's row stored (save) or kept in the frame as
    // "user".
    QVariantMap &formatData(QVariantMap &message, bool save);
    MessageBatcher &messageBatcher();
    QSet<QString> &recalledMessageIds() { return m_recalled; }
    QSet<QString> &storedAuthors() { return m_storedAuthors; }
    // The call subsystem's listener: call frames go to it, and it may claim a failed delivery.
    CallListener &callListener() { return m_callListener; }

    // The store waits for another program's lock (true), or got through after that (false):
    // shown as a failure to store, and taken away.
    void storeLockWait(bool waiting);

    // Logout: the batcher, the early read, the recalled uuids and the stored authors.
    void dispose();

private:
    void resetPrefetch();
    void reportStoreFailure(const QString &reason);
    void clearStoreFailure();
    void askForFramesLeft();
    void acknowledgeStored(const QList<QVariantMap> &items);
    QCoro::Task<> saveAuthor(bool group, QVariantMap author);

    MessagingStore &m_store;
    Conversations &m_conversations;
    MessageSocket &m_socket;
    MessageBatcher *m_batcher = nullptr;
    std::optional<IncomingPrefetch> m_prefetch;
    // The read of the batches after those, asked while the current one is used, so that the
    // database thread answers it before it is needed and the burst never waits for its queue to
    // drain.
    std::optional<IncomingPrefetch> m_followingPrefetch;
    // While the store keeps failing, its notice has been shown.
    bool m_storeFailing = false;
    // Frames were left to the service while the store failed: it sends them again at the next
    // subscription.
    bool m_framesLeftToTheService = false;
    // Message uuids recalled during this login; a later copy of one is dropped.
    QSet<QString> m_recalled;
    // Authors written by incoming batches during this login: the next need not write them again.
    QSet<QString> m_storedAuthors;
    CallListener m_callListener;
};
