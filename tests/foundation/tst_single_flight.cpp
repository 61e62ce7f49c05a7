/*
 * Checks that calls made to run() while a task is in flight share that one run's value or
 * exception, and that the guard is free again once the run ends. A Gate holds each task suspended
 * until its signal is emitted, so a test decides both when the task ends and whether it fails. The
 * futures are then read through settle(), which waits and turns a stored exception back into a
 * throw. The order is always run() first and emit second, because a task listens to the gate only
 * after it has started.
 */
#include "foundation/async_single_flight.h"
#include "support/coro_wait.h"

#include <QtTest>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

namespace {
// A task that finishes when the test says so.
struct Gate : QObject {
    Q_OBJECT
public:
    int started = 0;
signals:
    void open(bool fail);
};
// Waits for a future as a coroutine caller would, rethrowing its failure.
template<typename T> QCoro::Task<T> awaited(QFuture<T> f)
{
    // A void future has no value to hand on, so it is awaited without a co_return of its result.
    if constexpr (std::is_void_v<T>)
        co_await f;
    else
        co_return co_await f;
}

template<typename T> T settle(QFuture<T> f)
{
    return TestUtil::wait(awaited(std::move(f)));
}
} // namespace

class TestSingleFlight : public QObject {
    Q_OBJECT

    static QCoro::Task<int> gated(Gate *gate, int value)
    {
        // Counted before the first suspension, so the tests can read the number of started tasks
        // as soon as run() returns.
        ++gate->started;
        const auto fail = co_await qCoro(gate, &Gate::open);
        if (fail)
            throw std::runtime_error("task failed");
        co_return value;
    }

private slots:
    void callersWhileInFlightShareOneRun()
    {
        Gate gate;
        AsyncSingleFlight<int> flight;
        QFuture<int> a = flight.run([&] { return gated(&gate, 1); });
        // The callables for 2 and 3 must not be called: started stays 1 and each caller gets the
        // first run's value, 1.
        QFuture<int> b = flight.run([&] { return gated(&gate, 2); });
        QFuture<int> c = flight.run([&] { return gated(&gate, 3); });
        QCOMPARE(gate.started, 1);
        QVERIFY(flight.isRunning());
        emit gate.open(false);
        QCOMPARE(settle(a), 1);
        QCOMPARE(settle(b), 1);
        QCOMPARE(settle(c), 1);
        QVERIFY(!flight.isRunning());

        QFuture<int> d = flight.run([&] { return gated(&gate, 4); });
        QCOMPARE(gate.started, 2); // a call after completion starts a new run
        emit gate.open(false);
        QCOMPARE(settle(d), 4);
    }

    void failureReachesEveryCallerAndFreesTheGuard()
    {
        Gate gate;
        AsyncSingleFlight<int> flight;
        QFuture<int> a = flight.run([&] { return gated(&gate, 1); });
        QFuture<int> b = flight.run([&] { return gated(&gate, 2); });
        emit gate.open(true);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, settle(a));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, settle(b));
        QVERIFY(!flight.isRunning());

        QFuture<int> c = flight.run([&] { return gated(&gate, 5); });
        QCOMPARE(gate.started, 2);
        emit gate.open(false);
        QCOMPARE(settle(c), 5);
    }

    void errorWhileStartingFailsTheFuture()
    {
        AsyncSingleFlight<> flight;
        // With no co_await or co_return this lambda is a plain function, so the exception leaves
        // the call itself before any Task exists. run() has to turn it into a failed future.
        QFuture<void> f
            = flight.run([]() -> QCoro::Task<> { throw std::logic_error("cannot start"); });
        QVERIFY_THROWS_EXCEPTION(std::logic_error, settle(f));
        QVERIFY(!flight.isRunning());
    }

    void aJoinerMayStartTheNextRunWhenItResumes()
    {
        Gate gate;
        AsyncSingleFlight<int> flight;
        QFuture<int> first = flight.run([&] { return gated(&gate, 1); });
        bool nextStarted = false;
        auto joinerFn = [&]() -> QCoro::Task<> {
            co_await first;
            // Runs while the joiner is being resumed by the end of the first run. The guard must
            // be free by then; otherwise this call would join the finished run and started would
            // stay 1.
            flight.run([&] { return gated(&gate, 2); });
            nextStarted = gate.started == 2;
        };
        auto joiner = joinerFn();
        emit gate.open(false);
        settle(first);
        QTRY_VERIFY(nextStarted);
        // Lets the second run end too, as it is still suspended on the gate.
        emit gate.open(false);
    }
};

QTEST_GUILESS_MAIN(TestSingleFlight)
#include "tst_single_flight.moc"
