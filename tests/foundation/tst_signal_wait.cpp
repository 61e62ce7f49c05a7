// Awaiting one emission with a time limit: the signal, the end of the time and the sender's
// destruction each end the wait once, and nothing that comes after reaches a finished wait.
#include "foundation/signal_wait.h"
#include "support/coro_wait.h"

#include <QtTest>

#include <memory>

namespace {

class Sender : public QObject {
    Q_OBJECT
signals:
    void ping();
};

using namespace std::chrono_literals;

} // namespace

class TestSignalWait : public QObject {
    Q_OBJECT

private slots:
    void endsOnceWhateverComesFirst_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("expected");
        QTest::newRow("signal") << "signal" << true;
        QTest::newRow("signal twice in one turn") << "twice" << true;
        QTest::newRow("time runs out") << "none" << false;
        QTest::newRow("sender destroyed") << "destroy" << false;
    }
    void endsOnceWhateverComesFirst()
    {
        QFETCH(QString, event);
        QFETCH(bool, expected);
        auto sender = std::make_unique<Sender>();
        int resumed = 0;
        bool result = !expected;
        auto body = [&]() -> QCoro::Task<> {
            result = co_await SignalWait::emitted(
                sender.get(), &Sender::ping, event == "none" ? 50ms : 60s);
            ++resumed;
        };
        auto waiting = body(); // the lambda, holding the captures, outlives its coroutine
        if (event == "signal") {
            emit sender->ping();
        } else if (event == "twice") {
            emit sender->ping();
            emit sender->ping();
        } else if (event == "destroy") {
            sender.reset();
        }
        QTRY_COMPARE(resumed, 1);
        QCOMPARE(result, expected);
        // What comes after the end reaches nothing (the sanitizers watch the freed wait).
        if (sender)
            emit sender->ping();
        QCoreApplication::processEvents();
        QCOMPARE(resumed, 1);
    }

    // A signal emitted right as the time runs out, in the same turn of the event loop.
    void signalAtTheEndOfTheTime()
    {
        Sender sender;
        int resumed = 0;
        auto body = [&]() -> QCoro::Task<> {
            co_await SignalWait::emitted(&sender, &Sender::ping, 0ms);
            ++resumed;
        };
        auto waiting = body(); // the lambda, holding the captures, outlives its coroutine
        QTimer::singleShot(0, &sender, [&] { emit sender.ping(); });
        QTRY_COMPARE(resumed, 1);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(resumed, 1);
    }

    void noSenderEndsAtOnce()
    {
        QVERIFY(!TestUtil::wait(SignalWait::emitted<Sender>(nullptr, &Sender::ping, 60s)));
    }
};

QTEST_GUILESS_MAIN(TestSignalWait)
#include "tst_signal_wait.moc"
