// The debounced runner: bursts fold into one run, runs wait while the user interacts.
#include "foundation/chat_list_refresh_scheduler.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QTest>
#include <stdexcept>

using namespace std::chrono_literals;

class Gate : public QObject {
    Q_OBJECT
signals:
    void open();
};

class TestChatListRefreshScheduler : public QObject {
    Q_OBJECT

    int runs = 0;
    bool holdRuns = false; // a run waits for the gate
    bool failRuns = false;
    Gate gate;

    std::unique_ptr<ChatListRefreshScheduler> make(std::chrono::milliseconds delay = 40ms)
    {
        return std::make_unique<ChatListRefreshScheduler>(
            [this]() -> QCoro::Task<> {
                ++runs;
                if (holdRuns)
                    co_await qCoro(&gate, &Gate::open);
                if (failRuns)
                    throw std::runtime_error("load failed");
            },
            delay);
    }

private slots:
    void init()
    {
        runs = 0;
        holdRuns = failRuns = false;
        ChatListRefreshScheduler::interactionRetry = 20ms;
        ChatListRefreshScheduler::interactionHold = 80ms;
    }
    void cleanupTestCase()
    {
        ChatListRefreshScheduler::interactionRetry = 120ms;
        ChatListRefreshScheduler::interactionHold = 700ms;
    }

    void burstBecomesOneRun()
    {
        auto s = make();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 10; ++i)
            s->request();
        QTRY_COMPARE(runs, 1);
        QVERIFY(clock.elapsed() >= 35);
        QTest::qWait(100);
        QCOMPARE(runs, 1);
        QVERIFY(!s->isRequested());
    }

    void requestDuringRunGivesExactlyOneMore()
    {
        auto s = make();
        holdRuns = true;
        s->request();
        QTRY_VERIFY(s->isRunning());
        s->request();
        s->request(1ms);
        QVERIFY(!s->isArmed()); // nothing armed while the run goes
        holdRuns = false;
        emit gate.open();
        QTRY_VERIFY(!s->isRunning());
        QVERIFY(s->isArmed());
        QTRY_COMPARE(runs, 2);
        QTest::qWait(100);
        QCOMPARE(runs, 2);
    }

    void armedTimerIsNotMovedByAShorterDelay()
    {
        auto s = make();
        s->request(150ms);
        s->request(1ms);
        QTest::qWait(60);
        QCOMPARE(runs, 0);
        QTRY_COMPARE(runs, 1);
    }

    void interactionHoldsRuns()
    {
        auto s = make(10ms);
        s->setInteracting(true);
        s->request();
        QTest::qWait(50);
        s->setInteracting(true); // scrolling on extends the hold
        QTest::qWait(50);
        QCOMPARE(runs, 0);
        QVERIFY(s->isRequested());
        // 80 ms after the last notice the hold ends and the run follows at once.
        QTRY_COMPARE(runs, 1);

        s->setInteracting(true);
        s->request();
        s->setInteracting(false); // stays held for the retry delay
        QVERIFY(s->isInteracting());
        QTRY_COMPARE(runs, 2);
        QVERIFY(!s->isInteracting());
    }

    void failedRunStillServesLaterRequests()
    {
        auto s = make(10ms);
        failRuns = true;
        holdRuns = true;
        s->request();
        QTRY_VERIFY(s->isRunning());
        s->request();
        holdRuns = false;
        emit gate.open();
        QTRY_VERIFY(!s->isRunning());
        QTRY_COMPARE(runs, 2);
    }

    // The owner may go while a run waits: the run finishes with its own captures intact.
    void destroyedWhileRunning()
    {
        bool finished = false;
        const QString tag = QStringLiteral("chats ") + QString::number(7); // heap text
        auto s = std::make_unique<ChatListRefreshScheduler>(
            [this, &finished, tag]() -> QCoro::Task<> {
                co_await qCoro(&gate, &Gate::open);
                finished = tag == QStringLiteral("chats 7");
            },
            1ms);
        s->request();
        QTRY_VERIFY(s->isRunning());
        s.reset();
        emit gate.open();
        QTRY_VERIFY(finished);
    }

    void disposedRunsNothing()
    {
        auto s = make(10ms);
        s->request();
        s->dispose();
        s->request();
        s->setInteracting(true);
        QTest::qWait(60);
        QCOMPARE(runs, 0);
    }
};

QTEST_GUILESS_MAIN(TestChatListRefreshScheduler)
#include "tst_chat_list_refresh_scheduler.moc"
