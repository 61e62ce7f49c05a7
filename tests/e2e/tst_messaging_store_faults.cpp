// A store that cannot write: received messages stay unacknowledged (the service keeps them), the
// user is told once and sees the problem in the status, and everything is stored once the fault
// clears. The engine against the local service over real sockets, a thin peer as the sender.
#include "app/app_wiring.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/quil_encrypt.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/incoming_notifications.h"
#include "messaging/message_batcher.h"
#include "messaging/messaging_hooks.h"
#include "messaging/socket/socket_service.h"
#include "messaging/socket/subscribe_action.h"
#include "service/service_store.h"
#include "service/socket_server.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/log_recorder.h"
#include "support/recording_ui.h"
#include "support/socket_test_peer.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sqlite3.h>

namespace {

constexpr int burst = 60;
// Contents long enough that the burst needs new pages of the file.
const QString filler = QString(600, QLatin1Char('x'));

using TestDb::committedCountOf;

bool waitFor(const std::function<bool()> &done, int timeoutMs = 15000)
{
    return SocketTestPeer::waitFor(done, timeoutMs);
}

DbRows query(SqlText sql)
{
    return TestUtil::wait(ImDb::query(sql));
}

// Runs SQL on a connection of its own; it stays open (holding what it began) until closed.
sqlite3 *otherConnection(const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(ImDb::initDatabase()).constData(), &db);
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        qWarning("other connection: %s", sqlite3_errmsg(db));
    return db;
}

// Overwrites the first page of every index of message_list with bytes that are no page.
void damageMessageIndexes(const QString &path)
{
    QList<qint64> pages;
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
        "SELECT rootpage FROM sqlite_master WHERE type = 'index' AND tbl_name = 'message_list'", -1,
        &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        pages << sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    int pageSize = 4096;
    sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW)
        pageSize = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    for (const qint64 page : std::as_const(pages)) {
        file.seek((page - 1) * pageSize);
        file.write(QByteArray(pageSize, '\xA5'));
    }
}

} // namespace

class TestMessagingStoreFaults : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<SocketTestPeer> bob;
    std::unique_ptr<RecordingUi> ui;
    ServiceUser *alice = nullptr;
    ServiceUser *bobUser = nullptr;
    int scratch = 0;
    const int defaultBusyTimeoutMs = ImDb::busyTimeoutMs;

    ServiceSocketServer &socket() { return svc->service().socket(); }

    int acknowledged(const QStringList &uuids)
    {
        QSet<QString> acks;
        for (const ServiceJson &d : socket().chatFrames(alice->id, "received"))
            acks.insert(QString::fromStdString(d.value("uuid", "")));
        int n = 0;
        for (const QString &u : uuids)
            n += acks.contains(u) ? 1 : 0;
        return n;
    }

    QStringList notices() const
    {
        QStringList out;
        for (const RecordingUi::Dialog &d : ui->dialogs)
            out << d.message;
        return out;
    }

    void startEngine()
    {
        svc->signInClient(*alice, "dev-f");
        TestUtil::wait(ImDb::open());
        TestUtil::wait(SocketService::startSocket());
        QVERIFY(waitFor([this] {
            return SocketService::isOpen() && socket().isSubscribed(alice->id)
                && SocketService::hasMessageListener(QStringLiteral("chat"));
        }));
    }

private slots:
    void initTestCase()
    {
        LogRecorder::install();
        Global::systemInfo().insert("app_version", "1.0.0");
        Global::systemInfo().insert("app_build", "7");
        Global::systemInfo().insert("system", "linux");
        Global::systemInfo().insert("device_name", "Alice PC");
        SocketService::liveCheckIntervalMs = 100;
        SocketService::reconnectDelayMs = 100;
        // A store that keeps failing is tried at a bounded rate; short here.
        MessageBatcher::retryBackoffMs = 20;
        MessageBatcher::maxRetryBackoffMs = 80;
        SubscribeAction::init();
        AppWiring::installMessagingHooks();
        ImMessageAction::init();
        TestUtil::silenceIncomingAlerts();
    }

    void init()
    {
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        socket().setPingInterval(100);
        alice = &svc->service().addUser("alice", "pw", "Alice");
        bobUser = &svc->service().addUser("bob", "pw", "Bob");
        TestDb::useScratch(QStringLiteral("store_faults_%1").arg(++scratch));
        ui = std::make_unique<RecordingUi>();
        startEngine();
        bob = std::make_unique<SocketTestPeer>(svc->service(), bobUser->id);
        QVERIFY(bob->connectAndSubscribe());
    }

    void cleanup()
    {
        ImDb::busyTimeoutMs = defaultBusyTimeoutMs;
        TestUtil::wait(SocketService::close());
        ImMessageAction::dispose();
        MessagingHooks::reset();
        ImDb::shutdown(std::chrono::seconds(10));
        bob.reset();
        ui.reset();
        svc.reset();
    }

    void faultKeepsMessagesUnacknowledgedUntilItClears_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("transaction cannot begin: another connection holds the lock")
            << "locked"
            << "The database is in use by another program";
        QTest::newRow("disk full") << "full"
                                   << "The disk is full";
        QTest::newRow("read-only database") << "read-only"
                                            << "The database file is read-only";
        // Found when the file opens, before any write: see the branch below.
        QTest::newRow("damaged page") << "damaged"
                                      << "The database file is damaged";
    }

    void faultKeepsMessagesUnacknowledgedUntilItClears()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        // Something is stored already: the fault comes to a working store.
        const QString first = bob->sendText(QString::number(alice->id), "before the fault");
        QVERIFY(waitFor([&] { return acknowledged({ first }) == 1; }));

        sqlite3 *locker = nullptr;
        QByteArray goodCopy;
        const QString path = ImDb::initDatabase();
        if (fault == "locked") {
            ImDb::busyTimeoutMs = 50;
            locker = otherConnection("BEGIN IMMEDIATE");
        } else if (fault == "full") {
            // Never below the file's size: the file is full as it stands.
            query("PRAGMA max_page_count = 1");
        } else if (fault == "read-only") {
            query("PRAGMA query_only = 1");
        } else if (fault == "damaged") {
            // Closed, the file holds everything; the next request opens the damaged file.
            QVERIFY(ImDb::shutdown(std::chrono::seconds(10)));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            goodCopy = f.readAll();
            f.close();
            damageMessageIndexes(path);
        }

        const int failures = LogRecorder::count(QStringLiteral("保存消息批次失败"));
        QStringList uuids;
        for (int i = 0; i < burst; ++i)
            uuids << bob->sendText(QString::number(alice->id),
                QStringLiteral("%1 %2 %3").arg(fault).arg(i).arg(filler));
        if (fault == "damaged") {
            // The open finds the damage: the file is kept aside and a new store takes the burst,
            // each message acknowledged once it is committed there.
            QVERIFY(waitFor([&] { return acknowledged(uuids) == burst; }));
            QCOMPARE(committedCountOf("SELECT COUNT(DISTINCT uuid) FROM message_list"), burst);
            QCOMPARE(committedCountOf("SELECT COUNT(*) FROM message_list"), burst);
            const QFileInfo store(path);
            QCOMPARE(QDir(store.absolutePath())
                         .entryList({ store.fileName() + QStringLiteral(".damaged-*") })
                         .size(),
                1);
            QVERIFY(notices().isEmpty());
            QCOMPARE(Global::appStatus().value(), AppStatus::normal);
            return;
        }
        // Tried again and again, told once.
        QVERIFY(waitFor([&] {
            return LogRecorder::count(QStringLiteral("保存消息批次失败")) >= failures + 4;
        }));
        QCOMPARE(notices(), QStringList { "Messages cannot be saved: " + reason });
        QCOMPARE(Global::appStatus().value(), AppStatus::storeFailed);
        QCOMPARE(appStatusTitle(Global::appStatus().value()),
            QStringLiteral("Messages cannot be saved"));
        QCOMPARE(SocketService::appStatus(), AppStatus::normal);
        QCOMPARE(acknowledged(uuids), 0);

        if (fault == "locked") {
            sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
        } else if (fault == "full") {
            query("PRAGMA max_page_count = 1073741823");
        } else if (fault == "read-only") {
            query("PRAGMA query_only = 0");
        } else if (fault == "damaged") {
            QVERIFY(ImDb::shutdown(std::chrono::seconds(10)));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(goodCopy);
        }
        QVERIFY(waitFor([&] { return acknowledged(uuids) == burst; }));
        QCOMPARE(committedCountOf("SELECT COUNT(*) FROM message_list"), burst + 1);
        QCOMPARE(committedCountOf("SELECT COUNT(DISTINCT uuid) FROM message_list"), burst + 1);
        QCOMPARE(Global::appStatus().value(), AppStatus::normal);
        QCOMPARE(notices().size(), 1);
        QVERIFY(ui->openDialogs().isEmpty());
    }

    // Another program holds the write lock: the user is told while the messages wait for it, not
    // only once the wait gives up, and the notice goes when they are stored.
    void aHeldLockIsShownWhileItLastsAndGoesWithIt()
    {
        // The wait never gives up within this test.
        ImDb::busyTimeoutMs = 120'000;
        const QString aliceId = QString::number(alice->id);
        const QString first = bob->sendText(aliceId, "before the lock");
        QVERIFY(waitFor([&] { return acknowledged({ first }) == 1; }));
        sqlite3 *locker = otherConnection("BEGIN IMMEDIATE");
        const int failures = LogRecorder::count(QStringLiteral("保存消息批次失败"));
        QStringList uuids;
        for (int i = 0; i < 20; ++i)
            uuids << bob->sendText(aliceId, QStringLiteral("while locked %1").arg(i));
        QVERIFY(waitFor([] { return Global::appStatus().value() == AppStatus::storeFailed; }));
        QCOMPARE(LogRecorder::count(QStringLiteral("保存消息批次失败")), failures);
        QCOMPARE(notices(),
            QStringList { "Messages cannot be saved: The database is in use by another program" });
        QCOMPARE(ui->openDialogs().size(), 1);
        QCOMPARE(acknowledged(uuids), 0);

        sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(locker);
        QVERIFY(waitFor([&] { return acknowledged(uuids) == int(uuids.size()); }));
        QCOMPARE(committedCountOf("SELECT COUNT(*) FROM message_list"), 21);
        QCOMPARE(Global::appStatus().value(), AppStatus::normal);
        QVERIFY(ui->openDialogs().isEmpty());
        QCOMPARE(notices().size(), 1);
    }

    // The store keeps failing while a burst comes: the client holds a bounded number of frames,
    // the service keeps the rest, and once the store works again every message is stored once.
    void aFailingStoreHoldsABoundedBacklog()
    {
        const int savedLimit = ImMessageAction::maxIncomingHeldWhileStoreFails;
        ImMessageAction::maxIncomingHeldWhileStoreFails = 15;
        struct Restore {
            int limit;
            ~Restore() { ImMessageAction::maxIncomingHeldWhileStoreFails = limit; }
        } restore { savedLimit };
        const QString aliceId = QString::number(alice->id);
        const QString first = bob->sendText(aliceId, "before the fault");
        QVERIFY(waitFor([&] { return acknowledged({ first }) == 1; }));
        query("PRAGMA query_only = 1");
        const int failures = LogRecorder::count(QStringLiteral("保存消息批次失败"));
        // A few frames open the fault, so that the burst comes to a store known to fail.
        QStringList uuids;
        for (int i = 0; i < 10; ++i)
            uuids << bob->sendText(aliceId, QStringLiteral("opens %1 %2").arg(i).arg(filler));
        QVERIFY(waitFor([] { return Global::appStatus().value() == AppStatus::storeFailed; }));
        // What the client holds, read between the tries (a try takes its batch off the queue).
        qsizetype mostHeld = 0;
        int reads = 0;
        auto readHeld = [&] {
            const MessageBatcher &b = ImMessageAction::messageBatcher();
            if (!b.isFlushing()) {
                mostHeld = std::max(mostHeld, b.pendingCount());
                ++reads;
            }
        };
        for (int i = 0; i < burst; ++i)
            uuids << bob->sendText(aliceId, QStringLiteral("full %1 %2").arg(i).arg(filler));
        QVERIFY(waitFor([&] {
            readHeld();
            return socket().deliveries(uuids.last(), alice->id) == 1;
        }));
        QVERIFY(waitFor([&] {
            readHeld();
            return LogRecorder::count(QStringLiteral("保存消息批次失败")) >= failures + 4
                && reads > 0;
        }));
        QVERIFY2(mostHeld <= 15, qPrintable(QString::number(mostHeld)));
        QCOMPARE(acknowledged(uuids), 0);
        QCOMPARE(socket().unacknowledgedCount(alice->id), int(uuids.size()));

        query("PRAGMA query_only = 0");
        QVERIFY(waitFor([&] { return acknowledged(uuids) == int(uuids.size()); }));
        QCOMPARE(committedCountOf("SELECT COUNT(*) FROM message_list"), burst + 11);
        QCOMPARE(committedCountOf("SELECT COUNT(DISTINCT uuid) FROM message_list"), burst + 11);
        QCOMPARE(socket().unacknowledgedCount(alice->id), 0);
        QCOMPARE(Global::appStatus().value(), AppStatus::normal);
    }
};

QTEST_MAIN(TestMessagingStoreFaults)
#include "tst_messaging_store_faults.moc"
