// The incoming batcher: full batches at once, later ones in turn, a failing batch retried.
#include "messaging/message_batcher.h"

#include <QCoro/QCoroTimer>
#include <QtTest>

#include <chrono>

namespace {

struct Recorder {
    QList<QList<QVariantMap>> batches;
    bool running = false;
    bool overlapped = false;
    int failuresLeft = 0;
    int calls = 0;
    int holdMs = 5;
};

QCoro::Task<> handle(Recorder *r, QList<QVariantMap> batch)
{
    ++r->calls;
    if (r->running)
        r->overlapped = true;
    r->running = true;
    // A batch takes a while to store; the next must wait for it.
    co_await QCoro::sleepFor(std::chrono::milliseconds(r->holdMs));
    r->running = false;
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
        QTRY_VERIFY_WITH_TIMEOUT(b.isFlushing(), 2000);
        b.add(item(2));
        b.add(item(3));
        QTRY_COMPARE_WITH_TIMEOUT(r.batches.size(), 2, 2000);
        QCOMPARE(sizes(r), (QList<int> { 1, 2 }));
    }

    void failedBatchIsRetried()
    {
        Recorder r;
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
