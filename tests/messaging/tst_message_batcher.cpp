// The incoming batcher: full batches at once, later ones in turn, a failing batch retried.
#include "messaging/message_batcher.h"

#include <QCoro/QCoroTimer>
#include <QtTest>

#include <chrono>

namespace {

// Drives a MessageBatcher, built from a handler, a delay in milliseconds and a batch size, with
// handlers that log what they get and can be slow or fail. Most tests use handle(), which notes
// attempts, finished batches and overlaps in a Recorder; burstSharesCommits() has its own handler
// that also logs holdsCommit(). Flushes run from the event loop, so the tests wait with QTRY
// macros or qWait(). The retry and hold limits are static and shared by all batchers, so tests set
// them before adding items.
struct Recorder {
    QList<QList<QVariantMap>> batches;
    bool running = false;
    bool overlapped = false;
    int failuresLeft = 0;
    int calls = 0;
    int holdMs = 5;
};

// The batch is taken by value because the coroutine still needs it after the sleep. The Recorder
// is only pointed to, so each test declares it before the batcher and it outlives the batcher.
QCoro::Task<> handle(Recorder *r, QList<QVariantMap> batch)
{
    ++r->calls;
    // If `running` is still set, an earlier call is in its sleep and two batches are being handled
    // at once.
    if (r->running)
        r->overlapped = true;
    r->running = true;
    // A batch takes a while to store; the next must wait for it.
    co_await QCoro::sleepFor(std::chrono::milliseconds(r->holdMs));
    r->running = false;
    // A failing call throws after its hold and before the append, so `calls` counts every attempt
    // but `batches` only those that succeeded.
    if (r->failuresLeft > 0) {
        --r->failuresLeft;
        throw std::runtime_error("disk full");
    }
    r->batches.append(batch);
}

QVariantMap item(int i)
{
    return { { QStringLiteral("uuid"), QStringLiteral("m%1").arg(i) } };
}

QList<int> sizes(const Recorder &r)
{
    QList<int> out;
    for (const auto &b : r.batches)
        out.append(int(b.size()));
    return out;
}

} // namespace

class TestMessageBatcher : public QObject {
    Q_OBJECT
private slots:
    // Puts the static limits back before each test. The 10 ms backoff lets all retries fit well
    // within the timeouts below.
    void init()
    {
        MessageBatcher::maxRetries = 3;
        MessageBatcher::retryBackoffMs = 10;
    }

    void fullBatchFlushesWithoutWaiting()
    {
        Recorder r;
        // A delay far beyond the test: only the size can start this flush.
        MessageBatcher b(
            [&r](QList<QVariantMap> batch) { return handle(&r, std::move(batch)); }, 60'000, 50);
        for (int i = 0; i < 50; ++i)
            b.add(item(i));
        QTRY_COMPARE_WITH_TIMEOUT(r.batches.size(), 1, 2000);
        QCOMPARE(r.batches.first().size(), 50);
        QCOMPARE(r.batches.first().first().value("uuid").toString(), QStringLiteral("m0"));
    }

    // 120 items with a size of 50 give 50, 50 and 20. The last 20 do not fill a batch, yet they
    // must follow within the 3 s timeout and not wait for the 60 s delay.
    void burstIsStoredInTurns()
    {
        Recorder r;
        MessageBatcher b(
            [&r](QList<QVariantMap> batch) { return handle(&r, std::move(batch)); }, 60'000, 50);
        for (int i = 0; i < 120; ++i)
            b.add(item(i));
        QTRY_COMPARE_WITH_TIMEOUT(r.batches.size(), 3, 3000);
        QCOMPARE(sizes(r), (QList<int> { 50, 50, 20 }));
        QVERIFY(!r.overlapped);
        // Arrival order is kept across batches.
        QCOMPARE(r.batches.at(1).first().value("uuid").toString(), QStringLiteral("m50"));
        QCOMPARE(r.batches.at(2).last().value("uuid").toString(), QStringLiteral("m119"));
    }

    void fewItemsWaitForTheDelay()
    {
        Recorder r;
        MessageBatcher b(
            [&r](QList<QVariantMap> batch) { return handle(&r, std::move(batch)); }, 30, 50);
        b.add(item(1));
        b.add(item(2));
        // No event loop has run since the adds, so the 30 ms delay cannot have ended, and two
        // items are far from the size of 50.
        QCOMPARE(r.calls, 0);
        QTRY_COMPARE_WITH_TIMEOUT(r.batches.size(), 1, 2000);
        QCOMPARE(r.batches.first().size(), 2);
    }

    void itemsArrivingDuringAFlushFollowIt()
    {
        Recorder r;
        r.holdMs = 300;
        MessageBatcher b(
            [&r](QList<QVariantMap> batch) { return handle(&r, std::move(batch)); }, 1, 50);
        b.add(item(1));
        // Waits until the first item is inside the handler. If the others were added earlier, all
        // three would go out as one batch; the 300 ms hold leaves time to add them.
        QTRY_VERIFY_WITH_TIMEOUT(b.isFlushing(), 2000);
        b.add(item(2));
        b.add(item(3));
        QTRY_COMPARE_WITH_TIMEOUT(r.batches.size(), 2, 2000);
        QCOMPARE(sizes(r), (QList<int> { 1, 2 }));
    }

    void failedBatchIsRetried()
    {
        Recorder r;
        // Calls 1 and 2 fail and call 3 succeeds, which is within the first attempt plus three
        // retries, so nothing is dropped.
        r.failuresLeft = 2;
        MessageBatcher b(
            [&r](QList<QVariantMap> batch) { return handle(&r, std::move(batch)); }, 1, 50);
        QSignalSpy dropped(&b, &MessageBatcher::batchDropped);
        for (int i = 0; i < 3; ++i)
            b.add(item(i));
        QTRY_COMPARE_WITH_TIMEOUT(r.batches.size(), 1, 3000);
        QCOMPARE(r.calls, 3);
        QCOMPARE(r.batches.first().size(), 3);
        QCOMPARE(dropped.count(), 0);
    }

    void batchThatKeepsFailingIsDroppedAndTheRestGoesOn()
    {
        Recorder r;
        // One first attempt and three retries make four failures, just enough to have the batch
        // dropped and leave none for the next item.
        r.failuresLeft = 1 + MessageBatcher::maxRetries;
        MessageBatcher b(
            [&r](QList<QVariantMap> batch) { return handle(&r, std::move(batch)); }, 1, 50);
        QSignalSpy dropped(&b, &MessageBatcher::batchDropped);
        b.add(item(1));
        QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, 3000);
        QCOMPARE(dropped.first().first().toInt(), 1);
        QCOMPARE(r.calls, 1 + MessageBatcher::maxRetries);
        b.add(item(2));
        QTRY_COMPARE_WITH_TIMEOUT(r.batches.size(), 1, 3000);
        QCOMPARE(r.batches.first().first().value("uuid").toString(), QStringLiteral("m2"));
    }

    // Batches of a burst may leave their commit to a later one (at most maxHeldBatches share
    // one); when a later one fails, the batches since the last commit are tried again with it.
    void burstSharesCommits_data()
    {
        QTest::addColumn<int>("maxHeld");
        QTest::addColumn<int>("batchSize");
        QTest::addColumn<int>("failOnCall");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QList<bool>>("held");
        // Both full batches are held, so nothing is committed when "m5" fails on call 3. All three
        // are handed over again in the same order, with the same held flags.
        QTest::newRow("the failing last batch takes the held ones along")
            << 3 << 2 << 3 << QStringList { "m1 m2", "m3 m4", "m5", "m1 m2", "m3 m4", "m5" }
            << QList<bool> { true, true, false, true, true, false };
        // A failOnCall of 0 never matches, as the handler compares after logging its call. "m5"
        // ends the burst, so it commits although the cap would allow a hold.
        QTest::newRow("a cap of two commits every second batch")
            << 2 << 1 << 0 << QStringList { "m1", "m2", "m3", "m4", "m5" }
            << QList<bool> { true, false, true, false, false };
        // "m3 m4" reaches the cap of two and commits both batches, so the failure on call 3
        // repeats only "m5".
        QTest::newRow("a committed batch is not tried again")
            << 2 << 2 << 3 << QStringList { "m1 m2", "m3 m4", "m5", "m5" }
            << QList<bool> { true, false, false, false };
    }

    void burstSharesCommits()
    {
        QFETCH(int, maxHeld);
        QFETCH(int, batchSize);
        QFETCH(int, failOnCall);
        QFETCH(QStringList, calls);
        QFETCH(QList<bool>, held);
        // init() does not reset this limit, so the old value is kept here and put back at the end.
        const int defaultMaxHeld = std::exchange(MessageBatcher::maxHeldBatches, maxHeld);
        QStringList seen;
        QList<bool> seenHeld;
        // The handler has to exist before the batcher it asks. The pointer is set before the first
        // add(), so no call sees it null.
        MessageBatcher *self = nullptr;
        auto handler = [&](QList<QVariantMap> batch) -> QCoro::Task<> {
            QStringList uuids;
            for (const QVariantMap &m : batch)
                uuids << m.value("uuid").toString();
            seen << uuids.join(' ');
            seenHeld << self->holdsCommit();
            if (seen.size() == failOnCall)
                throw std::runtime_error("disk full");
            // The only coroutine keyword in the lambda: it makes the body a coroutine, so the
            // throw above reaches the batcher through the task.
            co_return;
        };
        MessageBatcher b(handler, 1, batchSize);
        self = &b;
        for (int i = 1; i <= 5; ++i)
            b.add(item(i));
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), calls.size(), 3000);
        // The wait above ends as soon as the expected number of calls is reached; this extra time
        // lets a surplus call show up.
        QTest::qWait(30);
        QCOMPARE(seen, calls);
        QCOMPARE(seenHeld, held);
        QVERIFY(!b.holdsCommit());
        MessageBatcher::maxHeldBatches = defaultMaxHeld;
    }

    // dispose() discards the item already queued, and add() after it is ignored. The 30 ms wait is
    // well past the 1 ms delay, so a flush still pending would be seen.
    void disposedBatcherTakesNothing()
    {
        Recorder r;
        MessageBatcher b(
            [&r](QList<QVariantMap> batch) { return handle(&r, std::move(batch)); }, 1, 50);
        b.add(item(1));
        b.dispose();
        b.add(item(2));
        QTest::qWait(30);
        QCOMPARE(r.calls, 0);
        QCOMPARE(b.pendingCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMessageBatcher)
#include "tst_message_batcher.moc"
