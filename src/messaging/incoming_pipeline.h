// The incoming road behind ImMessageAction: frames taken and acknowledged, the batcher that folds
// a burst into batches, the early read of the next batch's stored uuids, and the batch store.
#pragma once

#include "messaging/im_message_action.h"

class IncomingPipeline {
public:
    static bool takeIncoming(QVariantMap &message);
    static void acknowledge(const QString &uuid, const QString &type);
    static void enqueueIncomingMessage(const QVariantMap &message);
    static QCoro::Task<> saveIncomingMessages(QList<QVariantMap> batch);
    static QCoro::Task<> storeIncomingBatch(QList<QVariantMap> batch, QString userId, bool hold);
    static QVariantMap &formatData(QVariantMap &message, bool save);
    static MessageBatcher &messageBatcher();
    static QSet<QString> &recalledMessageIds();
    static QSet<QString> &storedAuthors();
    // The call subsystem's listener: call frames go to it, and it may claim a failed delivery.
    static ImMessageAction::CallListener &callListener();

    // The store waits for another program's lock (true), or got through after that (false):
    // shown as a failure to store, and taken away.
    static void storeLockWait(bool waiting);

    // Logout: the batcher, the early read, the recalled uuids and the stored authors.
    static void dispose();
};
