// The engine's roads send on the socket they were handed: acknowledgements and chat frames reach
// it, open or closed, without the process's connection.
#include "messaging/conversations.h"
#include "messaging/incoming_pipeline.h"
#include "messaging/message_socket.h"
#include "messaging/messaging_store.h"
#include "messaging/outgoing_queue.h"
#include "messaging/socket/frame_json.h"
#include "support/coro_wait.h"

#include <QtTest>

namespace {

// Notes each frame together with the road that took it, so a test can tell a frame sent at once
// from one that went through the wait.
struct FakeSocket final : MessageSocket {
    bool open = false;
    // Whether the wait for a reconnect finds the socket open.
    bool opensOnWait = false;
    QStringList sent; // "now:" or "wait:" and the frame's JSON
    int waits = 0;

    bool isOpen() const override { return open; }
    // Goes through waitUntilOpen even on an open socket, so each call adds one to waits. If the
    // socket stays closed it throws and records nothing.
    QCoro::Task<> send(SocketMessage message) override
    {
        if (!co_await waitUntilOpen())
            throw std::runtime_error("closed");
        sent << QStringLiteral("wait:") + json(message);
        co_return;
    }
    QCoro::Task<bool> waitUntilOpen() override
    {
        ++waits;
        // A socket opened by the wait stays open for later sends.
        open = open || opensOnWait;
        co_return open;
    }
    bool sendWhenOpen(SocketMessage message) override
    {
        // A refused frame is neither kept nor counted as a wait: what happens to it next is up to
        // the caller.
        if (!open)
            return false;
        sent << QStringLiteral("now:") + json(message);
        return true;
    }
    bool sendWhenOpen(QList<SocketMessage> messages) override
    {
        if (!open)
            return false;
        for (const SocketMessage &m : messages)
            sent << QStringLiteral("now:") + json(m);
        return true;
    }
    void setStoreFailing(bool) override { }

    static QString json(const SocketMessage &m)
    {
        return m.flag + QLatin1Char(' ') + QString::fromUtf8(FrameJson::write(m.data));
    }
};

// Compared as exact text, flag first, so the order of the JSON keys matters too.
const QString receivedU1
    = QStringLiteral("chat {\"action\":\"received\",\"uuid\":\"u1\",\"type\":\"text\"}");

} // namespace

class TestMessageSocket : public QObject {
    Q_OBJECT

private slots:
    void acknowledgementsGoToTheHandedSocket_data()
    {
        // The two counts tell the roads apart: an open socket takes the frame with no wait, a
        // closed one is waited for exactly once, whether or not it then opens.
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("opensOnWait");
        QTest::addColumn<int>("waits");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("open: at once") << true << false << 0 << QStringList { "now:" + receivedU1 };
        QTest::newRow("closed: after the reconnect")
            << false << true << 1 << QStringList { "wait:" + receivedU1 };
        QTest::newRow("closed for good: dropped") << false << false << 1 << QStringList {};
    }
    void acknowledgementsGoToTheHandedSocket()
    {
        QFETCH(bool, open);
        QFETCH(bool, opensOnWait);
        QFETCH(int, waits);
        QFETCH(QStringList, expected);
        MessagingStore store;
        Conversations conversations { store };
        FakeSocket socket;
        socket.open = open;
        socket.opensOnWait = opensOnWait;
        IncomingPipeline incoming { store, conversations, socket };

        incoming.acknowledge(QStringLiteral("u1"), QStringLiteral("text"));
        // An error frame and a frame without a uuid are never acknowledged.
        incoming.acknowledge(QStringLiteral("u2"), QStringLiteral("error"));
        incoming.acknowledge(QString(), QStringLiteral("text"));

        // acknowledge is not awaited, hence the polling. Had the error frame or the one without a
        // uuid got through, an open socket would hold a second entry and a closed one would count
        // a second wait.
        QTRY_COMPARE(socket.waits, waits);
        QCOMPARE(socket.sent, expected);
    }

    void chatFramesGoToTheHandedSocket()
    {
        MessagingStore store;
        Conversations conversations { store };
        FakeSocket socket;
        socket.open = true;
        OutgoingQueue outgoing { store, conversations, socket,
            [](QVariantMap) -> QCoro::Task<> { co_return; } };
        const QVariantMap message { { "uuid", "m1" }, { "type", "text" }, { "data", "hi" },
            { "user_id", "7" } };
        // A chat frame takes the waiting road even though the socket is open, which is why the
        // prefix below is "wait:" and not "now:".
        TestUtil::wait(outgoing.sendSocketMessage(message, false));
        QCOMPARE(socket.sent.size(), 1);
        QVERIFY2(socket.sent.first().startsWith(QStringLiteral("wait:chat {")),
            qPrintable(socket.sent.first()));
        QVERIFY(socket.sent.first().contains(QStringLiteral("\"uuid\":\"m1\"")));
    }
};

// Runs without a display but with a core application, whose event loop the polling checks need.
QTEST_GUILESS_MAIN(TestMessageSocket)
#include "tst_message_socket.moc"
