// A queue that hands its items to an asynchronous handler in batches: after a short delay from
// the first pending item, or at once when a full batch is pending. Batches run one at a time.
#pragma once

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <functional>

class MessageBatcher : public QObject {
    Q_OBJECT
public:
    using Item = QVariantMap;
    using Handler = std::function<QCoro::Task<>(QList<Item>)>;

    // Defaults of the incoming road; tests shorten them.
    static inline int defaultDelayMs = 80;
    static inline int defaultMaxBatch = 50;
    // A batch whose handler fails is tried again after a back-off that doubles from
    // retryBackoffMs up to maxRetryBackoffMs; after maxRetries retries it is dropped (negative:
    // never, as on the incoming road, whose frames stay unacknowledged until they are stored).
    static inline int maxRetries = -1;
    static inline int retryBackoffMs = 200;
    static inline int maxRetryBackoffMs = 5000;
    // At most this many batches of a burst share one commit (and, see setMaxHoldMs, only those
    // that start soon enough after the first of them).
    static inline int maxHeldBatches = 100;

    explicit MessageBatcher(Handler handler, int delayMs = defaultDelayMs,
        int maxBatch = defaultMaxBatch, QObject *parent = nullptr);
    ~MessageBatcher() override;

    void add(Item item);
    // Batches that start later than this after the first held one commit (negative: no limit).
    void setMaxHoldMs(int ms) { m_maxHoldMs = ms; }
    // Stops for good: cancels the timer and empties the queue.
    void dispose();

    bool isDisposed() const { return m_disposed; }
    bool isFlushing() const { return m_flushing; }
    // True while the handler runs a batch that more of the same burst follow: it may leave its
    // writes uncommitted for a later batch to commit. Should a later batch of the burst fail,
    // the batches handled since the last commit are tried again with it, in order.
    bool holdsCommit() const { return m_holdCommit; }
    qsizetype pendingCount() const { return m_pending.size(); }
    // The items not yet committed: pending, in the running batch and in the held batches.
    qsizetype heldCount() const { return m_pending.size() + m_running + m_unsettled.size(); }
    int maxBatch() const { return m_maxBatch; }
    // Items are numbered in arrival order: the first pending one is number takenCount(). A retry
    // puts its items back, so their numbers are given again.
    qint64 takenCount() const { return m_taken; }
    // The pending items numbered from `from` on, at most `count` of them.
    QList<Item> itemsFrom(qint64 from, qsizetype count) const
    {
        const qint64 offset = std::max<qint64>(0, from - m_taken);
        if (offset >= m_pending.size())
            return {};
        return m_pending.mid(qsizetype(offset), count);
    }

signals:
    // A batch was dropped after its last retry.
    void batchDropped(int size);
    // The handler finished a batch of this many items.
    void batchHandled(int size);
    // A batch that did not hold its commit finished: the items of the batches handled since the
    // last commit and its own are committed, in arrival order.
    void committed(const QList<Item> &items);

private:
    void arm(int delayMs);
    void flush();
    static QCoro::Task<> runBatch(MessageBatcher *self, QList<Item> batch);
    static void release(QList<Item> items);

    Handler m_handler;
    int m_delayMs;
    int m_maxBatch;
    QList<Item> m_pending;
    qsizetype m_running = 0;
    qint64 m_taken = 0;
    QTimer m_timer;
    bool m_flushing = false;
    bool m_disposed = false;
    // Retries of the batch at the head of the queue.
    int m_retries = 0;
    bool m_backingOff = false;
    bool m_holdCommit = false;
    // The items of the batches handled since the last commit, and how many batches they were.
    QList<Item> m_unsettled;
    int m_heldBatches = 0;
    // Since the first batch of the held ones started.
    QElapsedTimer m_holdingSince;
    int m_maxHoldMs = -1;
};
