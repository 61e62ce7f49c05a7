#include "messaging/message_batcher.h"

#include <QPointer>
#include <QThreadPool>

MessageBatcher::MessageBatcher(Handler handler, int delayMs, int maxBatch, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_delayMs(delayMs)
    , m_maxBatch(std::max(1, maxBatch))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MessageBatcher::flush);
}

MessageBatcher::~MessageBatcher() = default;

void MessageBatcher::add(Item item)
{
    if (m_disposed)
        return;
    m_pending.append(std::move(item));
    // A running flush arms the next one itself when it ends; a retry waits out its back-off.
    if (m_flushing || m_backingOff)
        return;
    if (m_pending.size() >= m_maxBatch) {
        m_timer.stop();
        arm(0);
    } else if (!m_timer.isActive()) {
        arm(m_delayMs);
    }
}

void MessageBatcher::dispose()
{
    m_disposed = true;
    m_timer.stop();
    m_pending.clear();
    m_running = 0;
    m_taken = 0;
    m_unsettled.clear();
    m_heldBatches = 0;
}

void MessageBatcher::arm(int delayMs)
{
    m_timer.start(std::max(0, delayMs));
}

void MessageBatcher::flush()
{
    m_backingOff = false;
    if (m_disposed || m_flushing || m_pending.isEmpty())
        return;
    m_flushing = true;
    const qsizetype n = std::min<qsizetype>(m_maxBatch, m_pending.size());
    QList<Item> batch = m_pending.mid(0, n);
    m_pending.remove(0, n);
    m_running = n;
    m_taken += n;
    if (m_heldBatches == 0)
        m_holdingSince.start();
    m_holdCommit = !m_pending.isEmpty() && m_heldBatches + 1 < maxHeldBatches
        && (m_maxHoldMs < 0 || m_holdingSince.elapsed() < m_maxHoldMs);
    runBatch(this, std::move(batch));
}

QCoro::Task<> MessageBatcher::runBatch(MessageBatcher *self, QList<Item> batch)
{
    QPointer<MessageBatcher> guard(self);
    bool failed = false;
    QString error;
    try {
        co_await self->m_handler(batch);
    } catch (const std::exception &e) {
        failed = true;
        error = QString::fromUtf8(e.what());
    } catch (...) {
        failed = true;
        error = QStringLiteral("unknown error");
    }
    if (!guard)
        co_return;
    self->m_flushing = false;
    self->m_running = 0;
    const bool held = std::exchange(self->m_holdCommit, false);
    if (self->m_disposed)
        co_return;
    if (failed) {
        // The writes held for this burst went with it: the whole burst goes again.
        batch = std::exchange(self->m_unsettled, {}) + batch;
        self->m_heldBatches = 0;
        if (maxRetries < 0 || self->m_retries < maxRetries) {
            // Doubling up to the cap: a store that keeps failing is tried at a bounded rate.
            const int shift = std::min(self->m_retries, 20);
            const int backoff = int(std::min<qint64>(
                qint64(retryBackoffMs) << shift, std::max(retryBackoffMs, maxRetryBackoffMs)));
            ++self->m_retries;
            qWarning("[im_message] 保存消息批次失败 (%lld 条), %d ms 后重试: %s",
                qlonglong(batch.size()), backoff, qPrintable(error));
            self->m_pending = batch + self->m_pending;
            self->m_taken -= batch.size();
            self->m_timer.stop();
            self->m_backingOff = true;
            self->arm(backoff);
            co_return;
        }
        qWarning("[im_message] 保存消息批次失败 (%lld 条), 已放弃: %s", qlonglong(batch.size()),
            qPrintable(error));
        self->m_retries = 0;
        emit self->batchDropped(int(batch.size()));
    } else if (held) {
        self->m_unsettled += batch;
        ++self->m_heldBatches;
    } else {
        QList<Item> settled = std::exchange(self->m_unsettled, {}) + batch;
        self->m_heldBatches = 0;
        self->m_retries = 0;
        emit self->committed(settled);
        release(std::move(settled));
        if (!guard || self->m_disposed)
            co_return;
    }
    // Held batches leave the count alone: their writes are only known to be kept at the commit.
    if (!failed) {
        emit self->batchHandled(int(batch.size()));
        if (!guard || self->m_disposed)
            co_return;
    }
    if (!held && !failed)
        release(std::move(batch));
    if (!self->m_pending.isEmpty()) {
        self->m_timer.stop();
        self->arm(0);
    }
}

void MessageBatcher::release(QList<Item> items)
{
    // The items were made on the threads that decode frames; freeing them here would wait for
    // those threads' allocator locks whenever they hold them (often, in a burst, and for a whole
    // time slice on a loaded machine). Freed on a pool thread, they cost this thread nothing.
    if (items.isEmpty() || !items.isDetached())
        return;
    QThreadPool::globalInstance()->start([items = std::move(items)]() mutable { items.clear(); });
}
