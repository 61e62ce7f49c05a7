// The client killed (SIGKILL) while it stores a burst, then started again on the same files: every
// message is stored exactly once after the service sends again what was not acknowledged. The
// engine runs in a child process (this executable with --engine); the parent runs the local
// service and the other user, and counts the rows through its own SQLite connection.
#include "app/app_wiring.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/my_http_overrides.h"
#include "foundation/quil_encrypt.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/incoming_notifications.h"
#include "messaging/message_batcher.h"
#include "messaging/socket/socket_service.h"
#include "messaging/socket/subscribe_action.h"
#include "service/service_store.h"
#include "service/socket_server.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/socket_test_peer.h"
#include "support/test_util.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>

namespace {

// Message texts are numbered from 0, so the last line sent ends in "burst 119", and the row counts
// at the end are compared with this same number.
constexpr int burst = 120;

// ---- the engine's side ------------------------------------------------------------------------

// Where the child stops to be killed: at the first message row it writes, inside the first
// commit that carries message rows, or once the first batch is handled (the database thread
// goes on meanwhile).
QByteArray stopAt;
// Set by the update hook and cleared by the commit and rollback hooks, so that a commit touching
// only other tables is not taken for one that carries messages.
bool messageRowsPending = false;

// The flush is needed because stdout is a pipe here and therefore fully buffered: without it the
// line would sit in the child, and the kill would discard it while the parent waits.
void tell(const char *line)
{
    std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
}

// Never returns, so a hook that calls it leaves the SQLite call that triggered it unfinished. Only
// the calling thread is held.
[[noreturn]] void waitToBeKilled(const char *line)
{
    tell(line);
    for (;;)
        QThread::sleep(1);
}

// SQLite calls this within the running statement, once for a row it changes, so a stop here leaves
// the transaction open and its rows invisible to the parent.
void onRowWritten(void *, int op, const char *, const char *table, sqlite3_int64)
{
    if (op != SQLITE_INSERT || std::strcmp(table, "message_list") != 0)
        return;
    // Set before the stop is checked, because the "commit" case depends on the flag and passes
    // through here without stopping.
    messageRowsPending = true;
    if (stopAt == "insert")
        waitToBeKilled("insert");
}

int onCommit(void *)
{
    // The exchange comes first so the flag is cleared whatever the stop is. SQLite runs this hook
    // before the commit takes effect, so a kill here loses the whole transaction.
    if (std::exchange(messageRowsPending, false) && stopAt == "commit")
        waitToBeKilled("commit");
    // Zero lets the commit go on; any other value would turn it into a rollback.
    return 0;
}

void onRollback(void *)
{
    // Without this, rows that were rolled back would make a later commit without messages look
    // like the one to stop at.
    messageRowsPending = false;
}

int installHooks(sqlite3 *db, const char **, const struct sqlite3_api_routines *)
{
    // SQLite keeps one hook of each kind per connection, so they are set on every connection as it
    // opens.
    sqlite3_update_hook(db, onRowWritten, nullptr);
    sqlite3_commit_hook(db, onCommit, nullptr);
    sqlite3_rollback_hook(db, onRollback, nullptr);
    return SQLITE_OK;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// --engine <folder> <user id> <stop>: signs in with the session the parent left in <folder>,
// stores what the socket brings into <folder>, and says "online" once subscribed.
int runEngine(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    const qlonglong userId = QByteArray(argv[3]).toLongLong();
    stopAt = argv[4];
    // Must come before the first database is opened, since SQLite runs automatic extensions only
    // for connections opened later. The cast is the form the API asks for; SQLite calls the
    // function with its real three parameters.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(installHooks));
    LocalStorage::useSettingsFile(dir + QStringLiteral("/prefs.ini"));
    ImDb::useDirectory(dir);
    MyHttpOverrides::install();
    Global::systemInfo().insert(QStringLiteral("app_version"), QStringLiteral("1.0.0"));
    Global::systemInfo().insert(QStringLiteral("app_build"), QStringLiteral("1"));
    Global::systemInfo().insert(QStringLiteral("system"), QStringLiteral("linux"));
    Global::systemInfo().insert(QStringLiteral("device_name"), QStringLiteral("killed"));
    SubscribeAction::init();
    AppWiring::installMessagingHooks();
    ImMessageAction::init();
    TestUtil::silenceIncomingAlerts();
    TestUtil::wait(UserAction::update(
        { { QStringLiteral("token"), QString::fromUtf8(readFile(dir + "/token")) },
            { QStringLiteral("public_key"), QString::fromLatin1(readFile(dir + "/public.pem")) },
            { QStringLiteral("private_key"), QString::fromLatin1(readFile(dir + "/private.pem")) },
            { QStringLiteral("user"),
                QVariantMap { { QStringLiteral("id"), userId },
                    { QStringLiteral("username"), QStringLiteral("alice") },
                    { QStringLiteral("name"), QStringLiteral("Alice") } } } }));
    TestUtil::wait(ImDb::open());
    // With no receiver object the lambda runs directly in the thread that emits the signal, so the
    // stop holds that thread.
    QObject::connect(&ImMessageAction::messageBatcher(), &MessageBatcher::batchHandled, [] {
        if (stopAt == "batch")
            waitToBeKilled("batch");
    });
    QTimer online;
    QObject::connect(&online, &QTimer::timeout, [&online] {
        // An open socket alone is not enough: the parent starts the burst on "online", so the chat
        // listener must be in place too. Stopping the timer makes the line come once.
        if (SocketService::isOpen() && SocketService::hasMessageListener(QStringLiteral("chat"))) {
            online.stop();
            tell("online");
        }
    });
    online.start(20);
    // Started last, when the hooks, the session and the database are ready for what arrives.
    // Nothing here quits the event loop; the parent's kill ends the process.
    SocketService::startSocket();
    return app.exec();
}

// ---- the parent's side ------------------------------------------------------------------------

// Rows as another process sees them: only what was committed.
int committedRows(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    // Stays -1 when the file cannot be opened or the query fails, for example before the table
    // exists. A caller polling for a count reads that as "not yet".
    int n = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            n = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return n;
}

QStringList committedTexts(const QString &path, const char *sql)
{
    QStringList out;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
            // The text pointer is valid only until the next step, so each value is copied into a
            // QString at once.
            while (sqlite3_step(stmt) == SQLITE_ROW)
                out.append(QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

QSet<QString> committedUuids(const QString &path)
{
    // The set folds duplicates, so its size is the number of distinct messages, not of rows.
    const QStringList uuids = committedTexts(path, "SELECT uuid FROM message_list");
    return QSet<QString>(uuids.cbegin(), uuids.cend());
}

// Owns one child process. The destructor kills it, so a failed QVERIFY that leaves the test early
// does not leave an engine running.
class Engine {
public:
    Engine(const QString &dir, qint64 userId, const QByteArray &stop)
    {
        // Only stderr is passed through; stdout stays readable here because it carries the lines
        // waitFor looks for.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--engine"), dir, QString::number(userId),
                QString::fromLatin1(stop) });
    }
    ~Engine() { kill(); }

    // Waits for a line the engine says.
    bool waitFor(const QByteArray &line, int timeoutMs = 20000)
    {
        return SocketTestPeer::waitFor(
            [&] {
                // Lines that do not match are read and dropped, so waits must follow the order in
                // which the child speaks. Only complete lines are taken, and trimming removes the
                // line end.
                while (m_process.canReadLine()) {
                    if (m_process.readLine().trimmed() == line)
                        return true;
                }
                return false;
            },
            timeoutMs);
    }
    void kill()
    {
        // Makes a second call harmless: the test kills explicitly and the destructor calls this
        // again.
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill(); // SIGKILL
        // Waits for the process to be gone, so the next engine does not open the same files beside
        // it.
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
};

} // namespace

class TestMessagingKill : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    // Both point at users held by the service, so they are not deleted here and must not be used
    // after svc is reset.
    ServiceUser *alice = nullptr;
    ServiceUser *bobUser = nullptr;

    ServiceSocketServer &socket() { return svc->service().socket(); }

    QSet<QString> acknowledgedOf(const QStringList &uuids)
    {
        // One service runs for all data rows, so frames are filtered by the uuids of the current
        // burst. The set counts a message acknowledged twice, before and after the restart, once.
        QSet<QString> acks;
        for (const ServiceJson &d : socket().chatFrames(alice->id, "received")) {
            const QString u = QString::fromStdString(d.value("uuid", ""));
            if (uuids.contains(u))
                acks.insert(u);
        }
        return acks;
    }
    int acknowledged(const QStringList &uuids) { return int(acknowledgedOf(uuids).size()); }

private slots:
    void initTestCase()
    {
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        alice = &svc->service().addUser("alice", "pw", "Alice");
        bobUser = &svc->service().addUser("bob", "pw", "Bob");
        // The engine comes back within this: what it did not acknowledge is sent again.
        socket().setRedeliveryWindow(120'000);
    }

    void cleanupTestCase() { svc.reset(); }

    void killedWhileStoringABurst_data()
    {
        // Each value does three jobs: it is the child's argument, the line the child says when it
        // stops, and the prefix of the message texts.
        QTest::addColumn<QByteArray>("stop");
        QTest::newRow("after the first batch") << QByteArray("batch");
        QTest::newRow("in the first commit of messages") << QByteArray("commit");
        QTest::newRow("before any commit") << QByteArray("insert");
    }

    void killedWhileStoringABurst()
    {
        QFETCH(QByteArray, stop);
        // A new folder for each data row, so the row counts start from an empty database.
        QTemporaryDir dir;
        const QString path = dir.filePath(ImDb::fileNameFor(QString::number(alice->id)));
        const auto &keys = svc->service().store().keysOf(*alice);
        // Opened once and written to a file, so both engines sign in with the same session.
        const QString token = svc->service().store().openSession(alice->id, "dev-k", {}).token;
        for (const auto &[name, bytes] :
            { std::pair { "token", token.toUtf8() }, std::pair { "public.pem", keys.publicPem },
                std::pair { "private.pem", keys.privatePem } }) {
            // The file object goes out of scope on each pass, which flushes and closes it before
            // the engine reads it.
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }

        SocketTestPeer bob(svc->service(), bobUser->id);
        QVERIFY(bob.connectAndSubscribe());
        QStringList uuids;
        {
            Engine engine(dir.path(), alice->id, stop);
            QVERIFY(engine.waitFor("online"));
            for (int i = 0; i < burst; ++i)
                uuids << bob.sendText(QString::number(alice->id),
                    QStringLiteral("%1 burst %2").arg(QString::fromLatin1(stop)).arg(i));
            QVERIFY(engine.waitFor(stop));
            engine.kill();
        }
        // What reached the service before the connection died: all of it once the service saw
        // the connection end.
        QVERIFY(SocketTestPeer::waitFor(
            [&] { return socket().connectionCount(alice->id) == 0; }, 10000));
        const QSet<QString> stored = committedUuids(path);
        const QSet<QString> acks = acknowledgedOf(uuids);
        // Taken before the restart, because the second engine adds rows. With acknowledgements for
        // a, b, c and only a, b stored, the result is 1.
        const qsizetype unstoredAcks = (acks - stored).size();
        qInfo("[kill] %s: %lld of %d stored at the kill, %lld acknowledged, %lld of them not "
              "stored",
            stop.constData(), qlonglong(stored.size()), burst, qlonglong(acks.size()),
            qlonglong(unstoredAcks));

        // "none" matches no stop, so this engine runs on and takes up the files the first one
        // left.
        Engine again(dir.path(), alice->id, "none");
        QVERIFY(again.waitFor("online"));
        const bool complete = SocketTestPeer::waitFor(
            [&] {
                // At least, not exactly, the burst: a surplus row ends the wait and is then caught
                // by the exact comparison below.
                return committedRows(path, "SELECT COUNT(*) FROM message_list") >= burst
                    && acknowledged(uuids) == burst;
            },
            20000);
        qInfo("[kill] %s: %d stored after the restart, %d acknowledged", stop.constData(),
            committedRows(path, "SELECT COUNT(*) FROM message_list"), acknowledged(uuids));
        // Nothing was acknowledged that was not stored.
        QCOMPARE(unstoredAcks, 0);
        QVERIFY(complete);
        QCOMPARE(committedRows(path, "SELECT COUNT(*) FROM message_list"), burst);
        // The two counts work together: 121 rows with 120 uuids means a duplicate, while 120 rows
        // with 119 uuids means one lost and one doubled.
        QCOMPARE(committedRows(path, "SELECT COUNT(DISTINCT uuid) FROM message_list"), burst);
        // Most of the burst shares one second: the row and the bottom of the chat still show the
        // last line sent, whatever came again after the restart.
        const QString last
            = QStringLiteral("%1 burst %2").arg(QString::fromLatin1(stop)).arg(burst - 1);
        // Comparing the whole list also demands that the chat has exactly one row.
        QCOMPARE(committedTexts(path, "SELECT content FROM chat_list"), QStringList { last });
        QCOMPARE(committedTexts(
                     path, "SELECT content FROM message_list ORDER BY time DESC, id DESC LIMIT 1"),
            QStringList { last });
        again.kill();
    }
};

int main(int argc, char **argv)
{
    // Decided before any application object exists, since runEngine creates its own. Five
    // arguments are the program, the flag, the folder, the user id and the stop; anything else
    // goes to the test runner.
    if (argc == 5 && std::strcmp(argv[1], "--engine") == 0)
        return runEngine(argc, argv);
    QCoreApplication app(argc, argv);
    TestMessagingKill test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_messaging_kill.moc"
