// The frame codec: frames are encrypted and decrypted on workers and come back in the order they
// were submitted, whatever order the workers finish in; through the socket, sends reach the
// service in order, received frames reach the listeners in order, a broken frame holds up nothing,
// and frames of a socket that went away meanwhile are dropped.
#include "foundation/local_storage.h"
#include "foundation/quil_encrypt.h"
#include "messaging/socket/frame_codec.h"
#include "messaging/socket/socket_frame.h"
#include "messaging/socket/socket_service.h"
#include "service/service_crypto.h"
#include "service/service_store.h"
#include "service/socket_server.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/log_recorder.h"
#include "support/socket_test_peer.h"
#include "support/test_util.h"

#include <QSemaphore>
#include <QtTest>

#include <array>
#include <atomic>
#include <memory>
#include <set>

using Direction = FrameCodec::Direction;

namespace {

// Holds chosen jobs on their worker until released, so that later frames finish first.
class Gate {
public:
    // The hook can run on several workers at once, so the set is filled here, before hook() can
    // hand the state out, and is then looked up without a lock.
    Gate(Direction direction, std::set<quint64> held)
        : m_state(std::make_shared<State>())
    {
        m_state->direction = direction;
        m_state->held = std::move(held);
    }
    // A failed check returns from the test early. Each test with its own codec declares the gate
    // after it, so this runs first and frees the held workers before the codec is destroyed.
    ~Gate() { open(); }

    // The returned function owns a share of the state and does not point to the Gate, since a job
    // may still be inside the hook when the Gate has gone out of scope.
    std::function<void(Direction, quint64)> hook() const
    {
        return [state = m_state](Direction d, quint64 seq) {
            // Both the direction and the number must match: the two directions are numbered
            // separately, so frame 0 exists once as outgoing and once as incoming.
            if (d != state->direction || !state->held.count(seq))
                return;
            // Counted before blocking, so a test that sees the number knows those jobs have
            // reached the gate. It is not counted down again after the release.
            ++state->waiting;
            state->semaphore.acquire();
        };
    }
    int waiting() const { return m_state->waiting; }
    void open()
    {
        // The exchange makes a second call, usually the destructor's after an explicit open(),
        // release nothing. One permit is given for each held number, so with { 0, 5 } two are
        // released; a job that arrives after the opening finds its permit waiting and goes
        // straight through.
        if (!m_state->opened.exchange(true))
            m_state->semaphore.release(int(m_state->held.size()));
    }

private:
    struct State {
        Direction direction = Direction::outgoing;
        std::set<quint64> held; // read-only once the hook is out
        QSemaphore semaphore;
        std::atomic<int> waiting { 0 };
        std::atomic<bool> opened { false };
    };
    std::shared_ptr<State> m_state;
};

bool waitFor(const std::function<bool()> &done, int timeoutMs = 8000)
{
    return SocketTestPeer::waitFor(done, timeoutMs);
}

// Clearing has to come before saving. keysAreTakenAtSubmission() shows that encode() throws after
// clearUserPem() even though a pair had been saved, so the other order would leave no usable key.
void useKeys(const ServiceCrypto::KeyPair &keys)
{
    QuilEncrypt::clearUserPem();
    LocalStorage::save(QStringLiteral("public_pem"), QString::fromLatin1(keys.publicPem));
    LocalStorage::save(QStringLiteral("private_pem"), QString::fromLatin1(keys.privatePem));
}

// The number n is what the tests read back to check order. The time is fixed so that two calls
// with the same n give the same text, which lets a decrypted frame be compared byte for byte with
// innerJson(n).
SocketMessage probe(int n)
{
    return SocketMessage(
        QStringLiteral("probe"), QVariantMap { { "n", n } }, QStringLiteral("2024-05-01 10:00:00"));
}

QByteArray innerJson(int n)
{
    return probe(n).toString();
}

} // namespace

// Half of these tests drive a FrameCodec of their own; the others call startSocket() and use the
// codec inside SocketService, which lives on from test to test. Frame numbers of that shared codec
// are therefore always taken relative to submitted(), never assumed to start at 0.
class TestFrameCodec : public QObject {
    Q_OBJECT

    ServiceCrypto::KeyPair keysA;
    // A second user's pair, for frames that keysA must not be able to read and for the change of
    // user in keysAreTakenAtSubmission().
    ServiceCrypto::KeyPair keysB;
    // Set only by startSocket(). cleanup() takes a null pointer to mean that no socket was opened
    // and there is nothing to close.
    std::unique_ptr<LocalServiceFixture> svc;
    // Points at the user held by the running service, so it may be used only between startSocket()
    // and the reset of svc in cleanup().
    ServiceUser *alice = nullptr;
    // Filled by the listener that startSocket() adds, in the order of its calls, and emptied by
    // init() before each test.
    QList<SocketMessage> heard;

    ServiceSocketServer &socket() { return svc->service().socket(); }

    // The numbers in the order the listener got them; a frame that failed to decode never reaches
    // the listener and leaves no entry, not a placeholder.
    QList<int> heardProbes() const
    {
        QList<int> out;
        for (const SocketMessage &m : heard)
            out << m.data.toMap().value("n").toInt();
        return out;
    }

    // Reads what the service has received so far, in its order, leaving out other users and frames
    // other than probes, so that anything else sent over the connection does not disturb the
    // comparison.
    QList<int> probesAtService()
    {
        QList<int> out;
        for (const auto &f : socket().received()) {
            if (f.userId == alice->id && f.flag() == QLatin1String("probe"))
                out << f.data()["n"].get<int>();
        }
        return out;
    }

    // Either the message encrypted with alice's public key or the bare JSON. The incoming side
    // must accept both, and plaintext frames need far less work, which gives later frames a real
    // chance to finish earlier.
    QByteArray aliceFrame(int n, bool encrypted = true)
    {
        const auto &keys = svc->service().store().keysOf(*alice);
        return encrypted ? ServiceCrypto::encodeFrame(keys.publicPem, innerJson(n), {}, "en")
                         : innerJson(n);
    }

    // Connects alice's socket to a fresh service, with a listener that records "probe" frames.
    void startSocket()
    {
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        // A failed QVERIFY here returns from this helper only, not from the test. That is why each
        // caller looks at QTest::currentTestFailed() and returns by itself before using alice or
        // the socket.
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        alice = &svc->service().addUser("alice", "pw", "Alice");
        const auto &keys = svc->service().store().keysOf(*alice);
        QuilEncrypt::clearUserPem();
        // The session token and alice's own pair replace the keysA that init() stored. They must
        // be in place before the socket is started, as the service encrypts for alice's keys and
        // not for keysA.
        LocalStorage::save(QStringLiteral("token"),
            svc->service().store().openSession(alice->id, "dev", QString()).token);
        LocalStorage::save(QStringLiteral("public_pem"), QString::fromLatin1(keys.publicPem));
        LocalStorage::save(QStringLiteral("private_pem"), QString::fromLatin1(keys.privatePem));
        // The listener captures this test object and is registered under a name in static state,
        // so cleanup() has to remove it again.
        SocketService::addMessageListener(
            QStringLiteral("probe"), [this](const SocketMessage &m) { heard << m; });
        TestUtil::wait(SocketService::startSocket());
        // Both ends are waited for. The client may see itself open before the service counts the
        // connection under alice's id, and the tests push frames from the service right after
        // this.
        QVERIFY(waitFor([this] {
            return SocketService::isOpen() && socket().connectionCount(alice->id) == 1;
        }));
    }

private slots:
    void initTestCase()
    {
        LogRecorder::install();
        // Points the settings to a file in the test's scratch folder, so the saved keys and tokens
        // do not land in the user's own settings.
        LocalStorage::useSettingsFile(TestUtil::scratchDir("frame_codec") + "/prefs.ini");
        // Generating RSA keys is slow, so both pairs are made once and shared by the tests.
        keysA = ServiceCrypto::generateRsa(1024);
        keysB = ServiceCrypto::generateRsa(1024);
        // These are static settings of SocketService, so setting them once covers the whole run.
        // They are short so that a test involving a closed or replaced connection does not sit out
        // long delays.
        SocketService::reconnectDelayMs = 100;
        SocketService::connectTimeoutMs = 2000;
        SocketService::sendWaitStepMs = 20;
        SocketService::sendWaitSteps = 5;
    }

    // Each test starts signed in with keysA. Tests that change the keys, or that go through
    // startSocket(), need not restore anything.
    void init()
    {
        heard.clear();
        useKeys(keysA);
    }

    void cleanup()
    {
        // Goes first: the codec outlives the test, and a hook left in it would keep acting on the
        // jobs that follow, including those of the next test.
        SocketService::frameCodec().setBeforeJob({});
        if (svc) {
            // The order matters: the client closes, the codec runs empty, the listener goes, and
            // the service is destroyed last, when nothing is connected to it or still being read.
            TestUtil::wait(SocketService::close());
            // Frames still being read belong to the closed socket and are dropped.
            QVERIFY(waitFor([] { return SocketService::frameCodec().inFlight() == 0; }));
            SocketService::removeMessageListener(QStringLiteral("probe"));
            svc.reset();
        }
    }

    void sentFramesComeBackInSubmissionOrder()
    {
        constexpr int count = 12;
        // Two of the four workers are blocked by the gate, which leaves two to run the other ten
        // frames to their end.
        FrameCodec codec(4);
        // The first frame and one in the middle finish last.
        Gate gate(Direction::outgoing, { 0, 5 });
        // The hook is set before the first submission; otherwise frame 0 could run past the gate
        // and nothing would be held.
        codec.setBeforeJob(gate.hook());
        QList<int> order;
        QList<QByteArray> frames;
        for (int i = 0; i < count; ++i) {
            codec.encode(probe(i), QStringLiteral("tok"), QStringLiteral("en"),
                [&order, &frames, i](FrameCodec::Encoded e) {
                    // A failed check returns from this callback only. The frame is then absent
                    // from order, so the wait for count entries below fails as well.
                    QVERIFY2(e.error.isNull(), qPrintable(e.error));
                    order << i;
                    frames << e.frame;
                });
        }
        // A finished frame is held back while an earlier one is unfinished. With frame 0 at the
        // gate, the ten finished frames (12 - 2) all wait, including 1 to 4, which have only frame
        // 0 before them.
        QVERIFY(waitFor([&] { return codec.heldBack() == count - 2; }));
        QCOMPARE(gate.waiting(), 2);
        QVERIFY(order.isEmpty());
        gate.open();
        QVERIFY(waitFor([&] { return order.size() == count; }));
        QList<int> expected;
        for (int i = 0; i < count; ++i)
            expected << i;
        QCOMPARE(order, expected);
        QCOMPARE(codec.inFlight(), 0);
        // Each frame holds its own message, readable with the user's private key.
        for (int i = 0; i < count; ++i)
            QCOMPARE(ServiceCrypto::decodeFrame(keysA.privatePem, frames[i]).value(), innerJson(i));
    }

    void receivedFramesComeBackInArrivalOrder()
    {
        // Encrypted like frames 4 and 6 but submitted first, and it is the one the gate holds, so
        // the failures behind it have to wait too.
        const QByteArray good = ServiceCrypto::encodeFrame(keysA.publicPem, innerJson(0), {}, "");
        const QList<QPair<QByteArray, int>> frames {
            // frame, the probe it carries (-1: it must fail)
            { good, 0 },
            { innerJson(1), 1 }, // plaintext
            { "{not json", -1 },
            { ServiceCrypto::encodeFrame(keysB.publicPem, innerJson(3), {}, ""), -1 },
            { ServiceCrypto::encodeFrame(keysA.publicPem, innerJson(4), {}, ""), 4 },
            { "[1,2]", -1 },
            { ServiceCrypto::encodeFrame(keysA.publicPem, innerJson(6), {}, ""), 6 },
        };
        FrameCodec codec(4);
        Gate gate(Direction::incoming, { 0 });
        codec.setBeforeJob(gate.hook());
        QList<int> seen;
        QStringList errors;
        for (const auto &[frame, n] : frames) {
            // A failure comes through the same callback as a success, with error set, and is noted
            // as -1. That way its place in the order is checked along with the rest.
            codec.decode(QString::fromUtf8(frame), [&seen, &errors](FrameCodec::Decoded d) {
                if (!d.error.isNull()) {
                    seen << -1;
                    errors << d.error;
                    return;
                }
                seen << d.message.data.toMap().value("n").toInt();
            });
        }
        // Six of the seven are done and waiting for frame 0. The three that failed count as well:
        // an error is not reported ahead of its turn.
        QVERIFY(waitFor([&] { return codec.heldBack() == int(frames.size()) - 1; }));
        QVERIFY(seen.isEmpty());
        gate.open();
        QVERIFY(waitFor([&] { return seen.size() == frames.size(); }));
        QList<int> expected;
        for (const auto &f : frames)
            expected << f.second;
        // Expected is 0, 1, -1, -1, 4, -1, 6: broken JSON, a frame for another key, and valid JSON
        // that is not a message object each fail without touching their neighbours.
        QCOMPARE(seen, expected);
        // The reasons never quote the frame.
        for (const QString &e : std::as_const(errors))
            QVERIFY2(!e.contains("not json") && !e.contains("probe"), qPrintable(e));
    }

    // A burst is read in jobs of several frames: each frame still comes back once, in order,
    // and a broken one fails alone.
    void aBurstComesBackInArrivalOrder()
    {
        constexpr int count = 300;
        QStringList texts;
        for (int i = 0; i < count; ++i) {
            // Broken wins over encrypted. Of the multiples of 50, 150 leaves 3 when divided by 7
            // and is broken, so 0, 50, 100, 200 and 250 are encrypted, 43 frames are broken and
            // the other 252 are plaintext.
            texts << (i % 7 == 3  ? QStringLiteral("{broken")
                    : i % 50 == 0 ? QString::fromUtf8(
                          ServiceCrypto::encodeFrame(keysA.publicPem, innerJson(i), {}, ""))
                                  : QString::fromUtf8(innerJson(i)));
        }
        // The gate holds the job that starts with frame 0 and blocks one worker; the other two
        // work through the rest.
        FrameCodec codec(3);
        // The last frame's job finishes first.
        Gate gate(Direction::incoming, { 0 });
        codec.setBeforeJob(gate.hook());
        QList<int> seen;
        // One callback serves the whole list and is called once per frame, so seen also shows a
        // frame that was lost or handed back twice.
        codec.decode(texts, [&seen](FrameCodec::Decoded d) {
            seen << (d.error.isNull() ? d.message.data.toMap().value("n").toInt() : -1);
        });
        // submitted() counts frames, not jobs, however the burst is divided.
        QCOMPARE(codec.submitted(Direction::incoming), quint64(count));
        // Only "more than none" can be asked here: the frames that share a job with frame 0 are
        // stuck with it, and how many those are depends on how the burst is divided.
        QVERIFY(waitFor([&] { return gate.waiting() == 1 && codec.heldBack() > 0; }));
        QVERIFY(seen.isEmpty());
        gate.open();
        QVERIFY(waitFor([&] { return seen.size() == count; }));
        QList<int> expected;
        for (int i = 0; i < count; ++i)
            expected << (i % 7 == 3 ? -1 : i);
        QCOMPARE(seen, expected);
        QCOMPARE(codec.inFlight(), 0);
    }

    // A burst read all at once is handed back over several turns of the event loop: what its
    // first frames started (a timer here, the batch that stores them in the engine) runs before
    // its last frame is handed back, not after the whole burst. Both directions.
    void aReadyBurstIsHandedBackInTurns()
    {
        constexpr int count = 3000;
        FrameCodec codec(3);
        // The first job finishes last, so the whole burst is ready at once.
        Gate in(Direction::incoming, { 0 });
        Gate out(Direction::outgoing, { 0 });
        const auto inHook = in.hook();
        const auto outHook = out.hook();
        // The first frame of the second job in each direction: the first job's size.
        auto secondJob = std::make_shared<std::array<std::atomic<quint64>, 2>>();
        // One hook serves both directions, since a codec has a single one. Index 0 of the array is
        // outgoing, index 1 incoming.
        codec.setBeforeJob([inHook, outHook, secondJob](Direction d, quint64 seq) {
            std::atomic<quint64> &first = (*secondJob)[d == Direction::incoming];
            quint64 known = first.load();
            // Keeps the smallest number above 0 that the hook was called with; 0 stands for none
            // yet. If jobs begin at 0, 40 and 80 and 80 arrives first, 80 is stored and then
            // replaced by 40, the size of the first job. A failed exchange reloads known, so a
            // smaller value from another worker is not overwritten.
            while (
                seq > 0 && (known == 0 || seq < known) && !first.compare_exchange_weak(known, seq))
                ;
            // The gates come after the bookkeeping because they may block this worker for a long
            // time.
            inHook(d, seq);
            outHook(d, seq);
        });
        QStringList texts;
        QList<SocketMessage> messages;
        for (int i = 0; i < count; ++i) {
            texts << QString::fromUtf8(innerJson(i));
            messages << probe(i);
        }
        QList<int> seen;
        int seenWhenTimerRan = -1;
        codec.decode(texts, [&](FrameCodec::Decoded d) {
            // The timer is queued while the first frame is being handed back, so it can run only
            // once control returns to the event loop. It notes how many frames had been delivered
            // by then.
            if (seen.isEmpty())
                QTimer::singleShot(0, [&] { seenWhenTimerRan = int(seen.size()); });
            seen << d.message.data.toMap().value("n").toInt();
        });
        int sent = 0;
        int sentWhenTimerRan = -1;
        codec.encode(
            messages, QStringLiteral("tok"), QStringLiteral("en"), [&](FrameCodec::Encoded e) {
                QVERIFY2(e.error.isNull(), qPrintable(e.error));
                if (sent++ == 0)
                    QTimer::singleShot(0, [&] { sentWhenTimerRan = sent; });
            });
        // Two of the three workers now stand at the gates, and the third finishes everything else
        // in both directions.
        QVERIFY(waitFor([&] { return in.waiting() == 1 && out.waiting() == 1; }));
        QVERIFY(waitFor(
            [&] {
                // Everything but the two first jobs must be ready. If each held 40 frames, that is
                // 6000 - 80 = 5920. The minimum may still fall while jobs start, so the sum is
                // worked out anew at each poll.
                const quint64 firstJobs = (*secondJob)[0] + (*secondJob)[1];
                return (*secondJob)[0] > 0 && (*secondJob)[1] > 0
                    && quint64(codec.heldBack()) == 2 * count - firstJobs;
            },
            60000));
        QVERIFY(seen.isEmpty());
        in.open();
        out.open();
        QVERIFY(waitFor([&] { return seen.size() == count && sent == count; }, 60000));
        // Above 0 because the first frame was delivered before the timer, and below 3000 because
        // the timer ran between two turns. A value of 3000 would mean the whole burst was handed
        // back without a pause.
        QVERIFY2(seenWhenTimerRan > 0 && seenWhenTimerRan < count,
            qPrintable(QString::number(seenWhenTimerRan)));
        QVERIFY2(sentWhenTimerRan > 0 && sentWhenTimerRan < count,
            qPrintable(QString::number(sentWhenTimerRan)));
        for (int i = 0; i < count; ++i)
            QCOMPARE(seen.at(i), i);
        QCOMPARE(codec.inFlight(), 0);
    }

    void aSentBurstComesBackInSubmissionOrder()
    {
        // A single frame, a burst shared among jobs, another single frame.
        constexpr int burst = 200;
        FrameCodec codec(3);
        // The single frame before the burst finishes last.
        Gate gate(Direction::outgoing, { 0 });
        codec.setBeforeJob(gate.hook());
        QList<int> order;
        QList<QByteArray> frames;
        // Makes a callback that knows its own number, for the two frames sent singly.
        const auto keep = [&order, &frames](int n) {
            return [&order, &frames, n](FrameCodec::Encoded e) {
                QVERIFY2(e.error.isNull(), qPrintable(e.error));
                order << n;
                frames << e.frame;
            };
        };
        codec.encode(probe(0), QStringLiteral("tok"), QStringLiteral("en"), keep(0));
        QList<SocketMessage> messages;
        for (int i = 1; i <= burst; ++i)
            messages << probe(i);
        // The burst's callback is not told which frame it has, so the number is counted as the
        // calls come. Whether each frame is the right one is checked below by decrypting it.
        int next = 1;
        codec.encode(messages, QStringLiteral("tok"), QStringLiteral("en"),
            [&order, &frames, &next](FrameCodec::Encoded e) {
                QVERIFY2(e.error.isNull(), qPrintable(e.error));
                order << next++;
                frames << e.frame;
            });
        codec.encode(
            probe(burst + 1), QStringLiteral("tok"), QStringLiteral("en"), keep(burst + 1));
        QCOMPARE(codec.submitted(Direction::outgoing), quint64(burst + 2));
        // Frame 0 is a job of its own, so the 200 of the burst and the single frame after them can
        // all finish and wait: 201.
        QVERIFY(waitFor([&] { return codec.heldBack() == burst + 1; }));
        QVERIFY(order.isEmpty());
        gate.open();
        QVERIFY(waitFor([&] { return order.size() == burst + 2; }));
        for (int i = 0; i < burst + 2; ++i) {
            QCOMPARE(order.at(i), i);
            QCOMPARE(ServiceCrypto::decodeFrame(keysA.privatePem, frames[i]).value(), innerJson(i));
        }
        QCOMPARE(codec.inFlight(), 0);
    }

    void keysAreTakenAtSubmission()
    {
        FrameCodec codec(4);
        Gate gate(Direction::outgoing, { 0 });
        codec.setBeforeJob(gate.hook());
        QList<QByteArray> frames;
        const auto keep = [&frames](FrameCodec::Encoded e) {
            QVERIFY2(e.error.isNull(), qPrintable(e.error));
            frames << e.frame;
        };
        codec.encode(probe(0), std::nullopt, QString(), keep);
        // Once the job stands at the gate it has surely been submitted, and the sign-out below
        // falls between its submission and its encryption.
        QVERIFY(waitFor([&] { return gate.waiting() == 1; }));
        // Signed out while the first frame is still on its worker: no key, nothing submitted.
        QuilEncrypt::clearUserPem();
        // The throw comes from the call itself, not through the callback. Nothing takes a number,
        // so frame 2 does not wait for a frame that will never come.
        QVERIFY_THROWS_EXCEPTION(
            QuilEncryptError, codec.encode(probe(1), std::nullopt, QString(), keep));
        // The next user's frames use the next user's key.
        useKeys(keysB);
        codec.encode(probe(2), std::nullopt, QString(), keep);
        gate.open();
        QVERIFY(waitFor([&] { return frames.size() == 2; }));
        QCOMPARE(codec.inFlight(), 0);
        QCOMPARE(ServiceCrypto::decodeFrame(keysA.privatePem, frames[0]).value(), innerJson(0));
        QCOMPARE(ServiceCrypto::decodeFrame(keysB.privatePem, frames[1]).value(), innerJson(2));
        // Reading it with keysB alone would not show which user it was meant for; that keysA
        // cannot read it does.
        QVERIFY(!ServiceCrypto::decodeFrame(keysA.privatePem, frames[1]));
    }

    void sendsReachTheServiceInOrder()
    {
        startSocket();
        if (QTest::currentTestFailed())
            return;
        constexpr int count = 10;
        auto &codec = SocketService::frameCodec();
        // The number the next outgoing frame will get. The socket's codec has been counting since
        // it was made, so a gate on 0 might hold nothing.
        const quint64 base = codec.submitted(Direction::outgoing);
        // One frame held: the socket's codec may have only two threads.
        Gate gate(Direction::outgoing, { base });
        codec.setBeforeJob(gate.hook());
        // The tasks are kept so that each can be waited for below, where a send that failed would
        // throw.
        std::vector<QCoro::Task<>> sends;
        for (int i = 0; i < count; ++i)
            sends.push_back(SocketService::send(probe(i)));
        QVERIFY(waitFor([&] { return codec.heldBack() == count - 1; }));
        // Nine frames are encrypted, yet none may overtake the held one on its way to the service.
        QVERIFY(probesAtService().isEmpty());
        gate.open();
        for (auto &s : sends)
            TestUtil::wait(std::move(s));
        QList<int> expected;
        for (int i = 0; i < count; ++i)
            expected << i;
        QVERIFY(waitFor([&] { return probesAtService().size() == count; }));
        QCOMPARE(probesAtService(), expected);
    }

    void sendOnASocketClosedWhileEncryptingFails()
    {
        startSocket();
        if (QTest::currentTestFailed())
            return;
        auto &codec = SocketService::frameCodec();
        Gate gate(Direction::outgoing, { codec.submitted(Direction::outgoing) });
        codec.setBeforeJob(gate.hook());
        QCoro::Task<> sending = SocketService::send(probe(1));
        QVERIFY(waitFor([&] { return gate.waiting() == 1; }));
        // The socket is closed while the frame is still on its worker, so when the encryption ends
        // there is no connection left to send it on.
        TestUtil::wait(SocketService::close());
        gate.open();
        try {
            TestUtil::wait(std::move(sending));
            // Reached only if the wait above returned normally, which would mean a lost message
            // was reported as sent.
            QFAIL("the send did not fail");
        } catch (const SocketError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("WebSocket is not connected"));
        }
        QVERIFY(probesAtService().isEmpty());
    }

    void receivedFramesReachTheListenerInOrder()
    {
        startSocket();
        if (QTest::currentTestFailed())
            return;
        // Earlier tests may have logged the same text, so the check below uses the difference and
        // not the total.
        const int errorsBefore = LogRecorder::count(QStringLiteral("[imsocket]=======出错了："));
        auto &codec = SocketService::frameCodec();
        Gate gate(Direction::incoming, { codec.submitted(Direction::incoming) });
        codec.setBeforeJob(gate.hook());
        // Frames 0, 3 and 6 go out as plaintext, 4 is broken, and 1, 2, 5 and 7 are encrypted.
        for (int i = 0; i < 8; ++i) {
            // A broken frame in the middle; plaintext frames among the encrypted ones.
            const QByteArray frame = i == 4 ? QByteArray("{\"key\":\"AAAA\",\"iv\":\"AAAA\"}")
                                            : aliceFrame(i, i % 3 != 0);
            QVERIFY(socket().pushRaw(alice->id, QString::fromUtf8(frame)));
        }
        QVERIFY(waitFor([&] { return codec.heldBack() == 7; }));
        QVERIFY(heard.isEmpty());
        gate.open();
        // Both conditions are needed: seven frames heard, and the codec empty, so that frame 4 has
        // had its turn as well.
        QVERIFY(waitFor([&] { return codec.inFlight() == 0 && heard.size() == 7; }));
        QCOMPARE(heardProbes(), (QList<int> { 0, 1, 2, 3, 5, 6, 7 }));
        QCOMPARE(LogRecorder::count(QStringLiteral("[imsocket]=======出错了：")), errorsBefore + 1);
        // "ping" is answered at arrival, while the frames before it are still being read.
        const int pongs = socket().pongCount();
        // A second gate with a new number; setting its hook replaces that of the first gate, which
        // is already open.
        Gate held(Direction::incoming, { codec.submitted(Direction::incoming) });
        codec.setBeforeJob(held.hook());
        QVERIFY(socket().pushRaw(alice->id, QString::fromUtf8(aliceFrame(8))));
        QVERIFY(socket().pushRaw(alice->id, QStringLiteral("ping")));
        QVERIFY(waitFor([&] { return socket().pongCount() == pongs + 1; }));
        // The pong has arrived although frame 8 is still held, which shows that the answer did not
        // queue behind it.
        QCOMPARE(heard.size(), 7);
        held.open();
        QVERIFY(waitFor([&] { return heard.size() == 8; }));
    }

    void framesOfAReplacedSocketAreDropped()
    {
        startSocket();
        if (QTest::currentTestFailed())
            return;
        auto &codec = SocketService::frameCodec();
        Gate gate(Direction::incoming, { codec.submitted(Direction::incoming) });
        codec.setBeforeJob(gate.hook());
        QVERIFY(socket().pushRaw(alice->id, QString::fromUtf8(aliceFrame(1))));
        // The frame must be on its worker before the connection is changed, so that it belongs to
        // the old connection and ends under the new one.
        QVERIFY(waitFor([&] { return gate.waiting() == 1; }));
        // A new connection replaces the one the frame came in on.
        const int connects = SocketService::connectCount();
        TestUtil::wait(SocketService::close(false));
        TestUtil::wait(SocketService::connect());
        QVERIFY(waitFor([&] { return SocketService::connectCount() == connects + 1; }));
        // Opened only when the new connection has been counted, so the old frame finishes at a
        // moment when a socket is open again and only its origin tells it apart.
        gate.open();
        QVERIFY(waitFor([&] { return codec.inFlight() == 0; }));
        QVERIFY(heard.isEmpty());
        // The new connection's frames still come through.
        QVERIFY(waitFor([&] { return socket().connectionCount(alice->id) == 1; }));
        QVERIFY(socket().pushRaw(alice->id, QString::fromUtf8(aliceFrame(2))));
        QVERIFY(waitFor([&] { return heard.size() == 1; }));
        QCOMPARE(heardProbes(), QList<int> { 2 });
    }
};

// Runs on a QCoreApplication: timers and sockets work, and no display is needed.
QTEST_GUILESS_MAIN(TestFrameCodec)
#include "tst_frame_codec.moc"
