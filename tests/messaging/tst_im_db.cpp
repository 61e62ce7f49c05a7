/*
 * Checks the SQLite store of a chat client against real files in a scratch folder: file names,
 * opening, schema, upgrades, reads, writes, held batches, checkpoints, and names that must be
 * refused. A test usually signs in as an id through openAs(), which opens that id's file, then
 * sends requests to the database thread and blocks in await() until they answer. One file is open
 * at a time and stays open after a test, so each test starts by opening its own. Order counts in
 * two places: the first test needs that nothing has been opened yet, and freshSchema() records the
 * schema that upgrade() compares with. SyncCount puts a counting layer under SQLite for one test.
 */
#include "messaging/db/im_db.h"
#include "messaging/db/wal_checkpointer.h"
#include "support/coro_wait.h"
#include "support/log_recorder.h"
#include "support/test_db.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Turns a coroutine into a blocking call so that tests read from top to bottom. A DbError thrown
// by the request comes out here, which the checks for exceptions rely on.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

// NULL and empty text both give an empty entry, and so does an absent column: ",,u2" stands for
// two such rows followed by u2. A result without rows gives an empty string too.
QString rowsText(const DbRows &rows, const QString &column)
{
    QStringList out;
    for (const DbRow &row : rows)
        out << row.value(column).toString();
    return out.join(QLatin1Char(','));
}

// One line per column: name, declared type, default, pk; then the unique columns; then indexes.
QStringList describeTable(const QString &table, bool sortColumns)
{
    QStringList columns;
    // A column without a default is shown as "-", while one declared with default NULL shows the
    // text "NULL", so the two stay apart. The flag column of group_chat_user reads "flag
    // varchar(101) -".
    for (const DbRow &c :
        await(ImDb::query(
            "SELECT name, type, dflt_value, pk FROM pragma_table_info(?) ORDER BY cid", { table })))
        columns << QStringLiteral("%1 %2 %3%4")
                       .arg(c.value("name").toString(), c.value("type").toString(),
                           c.value("dflt_value").isNull() ? QStringLiteral("-")
                                                          : c.value("dflt_value").toString(),
                           c.value("pk").toInt() ? QStringLiteral(" pk") : QString());
    // ALTER TABLE adds columns at the end, so an upgraded table has another column order than a
    // new one. Sorting makes the two comparable; only the columns are sorted, the indexes are
    // ordered by name already.
    if (sortColumns)
        columns.sort();
    QStringList out = columns;
    // By name, the idx_ indexes come before those SQLite makes itself, whose names begin with
    // sqlite_, so the unique constraints stand last in a description.
    for (const DbRow &i : await(ImDb::query(
             "SELECT name, origin FROM pragma_index_list(?) ORDER BY name", { table }))) {
        QStringList cols;
        for (const DbRow &c : await(ImDb::query(
                 "SELECT name FROM pragma_index_info(?) ORDER BY seqno", { i.value("name") })))
            cols << c.value("name").toString();
        const QString joined = cols.join(QLatin1Char(','));
        // Origin "u" marks an index that SQLite made for a UNIQUE constraint. Its generated name
        // says nothing, so only its columns are shown.
        if (i.value("origin").toString() == QLatin1String("u"))
            out << QStringLiteral("unique(%1)").arg(joined);
        else
            out << QStringLiteral("index %1(%2)").arg(i.value("name").toString(), joined);
    }
    return out;
}

// In the order the tables are created in a new file: freshSchema() compares this list, joined,
// with sqlite_master sorted by rowid.
const QStringList tables { "chat_list", "message_list", "fail_message", "contact", "chat_user",
    "group_chat_user", "deleted_message" };

QMap<QString, QStringList> describeSchema(bool sortColumns)
{
    QMap<QString, QStringList> schema;
    for (const QString &t : tables)
        schema.insert(t, describeTable(t, sortColumns));
    return schema;
}

// Gives 0 when no file is open, since the query then answers with no rows.
qint64 userVersion()
{
    return await(ImDb::query("PRAGMA user_version")).value(0).value("user_version").toLongLong();
}

// Signing in comes first because open() takes no id: it opens the file of whoever is signed in.
void openAs(const QVariant &id)
{
    TestDb::signInAs(id);
    await(ImDb::open());
}

// The tables of a file before version 3.
const QStringList version2 {
    "CREATE TABLE chat_list (id integer primary key autoincrement, uuid varchar(50) unique, "
    "user_id varchar(50), group_id varchar(50), avatar varchar(255), title varchar(50), "
    "content text, count integer default(0), time varchar(20), chat_type varchar(20), "
    "action varchar(20), unread TINYINT default(0), remind TINYINT default(0), "
    "status TINYINT default(0), is_top TINYINT default(0), chat_key varchar(255) default NULL, "
    "updated_at VARCHAR(20))",
    "CREATE TABLE message_list (id integer primary key autoincrement, uuid varchar(50) unique, "
    "quote_id varchar(50) default NULL, send_user_id varchar(50) default NULL, "
    "group_id varchar(50), user_id varchar(50), content text, time varchar(20), "
    "msg_type varchar(20), action varchar(20), status TINYINT default(0), created_at VARCHAR(20))",
    "CREATE TABLE fail_message (id integer primary key autoincrement, uuid varchar(50) unique, "
    "message text, created_at VARCHAR(20))",
    "CREATE TABLE contact (id integer primary key autoincrement, user_id varchar(50) unique, "
    "name varchar(50), username varchar(50), user_nick varchar(50) default NULL, "
    "avatar varchar(255), phone varchar(50), created_at VARCHAR(20))",
    "CREATE TABLE chat_user (id integer primary key autoincrement, user_id varchar(50) unique, "
    "name varchar(50), avatar varchar(255), phone varchar(50), bio varchar(255), "
    "created_at VARCHAR(20))",
};

// What each later version added, as the files of that version hold it.
QStringList schemaOfVersion(int v)
{
    // Builds the statements for a file as version v left it, by adding to version 2 what came
    // later. Nothing is added for 12, as files of 11 and 12 differ in their data and not their
    // tables, and deleted_message is in none of them, so an upgrade has to create it.
    QStringList s = version2;
    // The default is text that sorts before any real time, so a chat never refreshed counts all of
    // its messages as newer.
    if (v >= 3)
        s << "ALTER TABLE chat_list ADD COLUMN refreshed_at VARCHAR(20) DEFAULT '0000-00-00 "
             "00:00:00'";
    if (v >= 4)
        s << "ALTER TABLE chat_list ADD COLUMN show_nick TINYINT default(0)";
    // Versions 5 to 7 hold this table without the flag column. From 8 on it is a different table
    // and not an altered one, which is why upgrade() expects the members of older files to be
    // gone.
    if (v >= 5 && v < 8)
        s << "CREATE TABLE group_chat_user (id integer primary key autoincrement, group_id "
             "varchar(50), user_id varchar(50), name varchar(50), avatar varchar(255), "
             "created_at VARCHAR(20))";
    if (v >= 8)
        s << "CREATE TABLE group_chat_user (id integer primary key autoincrement, flag "
             "varchar(101) unique, group_id varchar(50), user_id varchar(50), name varchar(50), "
             "avatar varchar(255), created_at VARCHAR(20))";
    if (v >= 9)
        s << "ALTER TABLE message_list ADD COLUMN server_id integer default 0";
    // The indexes come after the tables and columns they name, since each statement is run against
    // what the ones before it created.
    if (v >= 10)
        s << "CREATE INDEX idx_chat_list_group_user ON chat_list(group_id, user_id)"
          << "CREATE INDEX idx_chat_list_order ON chat_list(is_top, updated_at)"
          << "CREATE INDEX idx_message_chat_user_order ON message_list(group_id, user_id, time, id)"
          << "CREATE INDEX idx_message_group_order ON message_list(group_id, time, id)"
          << "CREATE INDEX idx_message_unread ON message_list(group_id, user_id, status, "
             "send_user_id, created_at)"
          << "CREATE INDEX idx_message_server_id ON message_list(server_id)"
          << "CREATE INDEX idx_group_chat_user_group_user ON group_chat_user(group_id, user_id)";
    if (v >= 11)
        s << "ALTER TABLE chat_list ADD COLUMN msg_type varchar(20) default ''"
          << "ALTER TABLE chat_list ADD COLUMN send_user_id varchar(50) default ''";
    if (v >= 13)
        s << "CREATE INDEX idx_message_pending_send ON message_list(status, action, created_at)";
    return s;
}

// Counts the file syncs SQLite asks for, by the thread that asks: a shim over the default VFS.
namespace SyncCount {

// Atomic, because syncs are asked for on the database thread as well as on others while the test
// thread reads and resets the counters.
std::atomic<int> onDatabaseThread { 0 };
std::atomic<int> elsewhere { 0 };
// The VFS that does the real work. It is looked up once, by the first install(), and stays set
// afterwards, as files opened through the shim go on using it.
sqlite3_vfs *base = nullptr;
// SQLite keeps the pointer it is given at registration, so this has to live as long as the process
// and not in a function.
sqlite3_vfs shim;

// SQLite allocates szOsFile bytes for each file and treats them as its own sqlite3_file. The
// handle of the real VFS does not fit in there, so it is allocated separately.
struct File {
    sqlite3_file file; // first: SQLite sees this part
    sqlite3_file *real;
};

sqlite3_file *realOf(sqlite3_file *f)
{
    return reinterpret_cast<File *>(f)->real;
}

// The database thread is known by its object name. A caller without a QThread counts as elsewhere.
// The sync is still carried out, so what the test stores is as durable as without the shim.
int xSync(sqlite3_file *f, int flags)
{
    const QThread *t = QThread::currentThread();
    (t && t->objectName() == QLatin1String("im_db") ? onDatabaseThread : elsewhere)++;
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}

// Frees the real handle that xOpen() allocated. The outer File belongs to SQLite and must not be
// freed here.
int xClose(sqlite3_file *f)
{
    sqlite3_file *real = realOf(f);
    const int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    sqlite3_free(real);
    return rc;
}

// Every other method passes straight through.
sqlite3_io_methods methodsFor(const sqlite3_io_methods *m)
{
    // Starting from a copy keeps iVersion, so SQLite uses the same set of features as with the
    // real methods. Any method left as copied would be called with our File in place of the real
    // handle, so each one has to be replaced below.
    sqlite3_io_methods out = *m;
    out.xClose = xClose;
    out.xSync = xSync;
// The lambda captures nothing and so converts to a plain function pointer; its remaining
// parameters are deduced from the type of the member it is assigned to.
#define PASS(name, ...)                                                                            \
    out.name = [](sqlite3_file *f, auto... a) { return realOf(f)->pMethods->name(realOf(f), a...); }
    PASS(xRead);
    PASS(xWrite);
    PASS(xTruncate);
    PASS(xFileSize);
    PASS(xLock);
    PASS(xUnlock);
    PASS(xCheckReservedLock);
    PASS(xFileControl);
    PASS(xSectorSize);
    PASS(xDeviceCharacteristics);
    // A table of version 1 ends before the shared-memory methods, which the write-ahead log needs,
    // and one of version 2 ends before xFetch and xUnfetch. Members beyond the version must not be
    // relied on.
    if (m->iVersion >= 2) {
        PASS(xShmMap);
        PASS(xShmLock);
        PASS(xShmBarrier);
        PASS(xShmUnmap);
    }
    if (m->iVersion >= 3) {
        PASS(xFetch);
        PASS(xUnfetch);
    }
#undef PASS
    return out;
}

int xOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    auto *file = reinterpret_cast<File *>(f);
    // SQLite calls xClose whenever pMethods is set, even after a failed open. It stays null until
    // the real file is open, so a failure below ends without a second free.
    file->file.pMethods = nullptr;
    file->real = static_cast<sqlite3_file *>(sqlite3_malloc(base->szOsFile));
    // Zeroed so that pMethods reads as null if the real open gives up before setting it; the check
    // below depends on that.
    std::memset(file->real, 0, size_t(base->szOsFile));
    // The real VFS is passed as itself, not as the shim, because its open reads its own fields.
    const int rc = base->xOpen(base, name, file->real, flags, outFlags);
    // With pMethods still null SQLite will not call xClose, so the real handle has to be released
    // here.
    if (rc != SQLITE_OK || !file->real->pMethods) {
        sqlite3_free(file->real);
        return rc;
    }
    // One table per kind of file: the methods of the unix VFS are the same for all of its files.
    static std::map<const sqlite3_io_methods *, sqlite3_io_methods> tables;
    // Files can be opened from several threads at once, and the map is shared by all of them.
    static std::mutex lock;
    const std::lock_guard guard(lock);
    auto it = tables.find(file->real->pMethods);
    if (it == tables.end())
        it = tables.emplace(file->real->pMethods, methodsFor(file->real->pMethods)).first;
    // Entries of a std::map do not move when others are added, and the map is static, so this
    // pointer stays valid as long as the file is open.
    file->file.pMethods = &it->second;
    return rc;
}

// Connections opened from now on go through the shim.
void install()
{
    // Looked up the first time only. Once the shim is the default, a new lookup would return the
    // shim itself, and its open would call itself without end.
    if (!base) {
        base = sqlite3_vfs_find(nullptr);
        shim = *base;
        shim.zName = "sync_count";
        // Tells SQLite how much to allocate per file. With the size copied from the real VFS, the
        // block would not be laid out for our File.
        shim.szOsFile = int(sizeof(File));
        shim.xOpen = xOpen;
        shim.pAppData = nullptr;
    }
    // The 1 makes it the default, which is what a connection gets when it names no VFS.
    // Connections already open keep the one they have.
    sqlite3_vfs_register(&shim, 1);
}

// New connections go straight to the default VFS again.
void uninstall()
{
    // Only the default changes back. The shim stays registered, so files opened through it can
    // still be used and closed.
    if (base)
        sqlite3_vfs_register(base, 1);
}

} // namespace SyncCount

// The checkpoint sequence in the log's header: it moves on each time the log starts again from
// its beginning.
quint32 logRestarts(const QString &wal)
{
    // The number is a big-endian 32-bit value in bytes 12 to 15, so the first 16 bytes are enough.
    // An absent or shorter log gives 0, which a caller cannot tell from a count of 0.
    QFile f(wal);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = f.read(16);
    if (header.size() < 16)
        return 0;
    return qFromBigEndian<quint32>(header.constData() + 12);
}

} // namespace

// The tests share one scratch folder, and each file in it is named after an id, so tests keep
// apart by using different ids. Data-driven tests such as backfill() reuse one file across their
// rows on purpose.
class TestImDb : public QObject {
    Q_OBJECT

    QString m_dir;
    // The schema of a new file with sorted columns, stored at the end of freshSchema(). upgrade()
    // needs it, so freshSchema() must have run before.
    QMap<QString, QStringList> m_fresh;

    // Uses ImDb's own naming, so the tests find the file whatever the id looks like. Whether the
    // naming itself is right is checked by fileName().
    QString pathOf(const QString &id) const { return QDir(m_dir).filePath(ImDb::fileNameFor(id)); }

private slots:
    void initTestCase()
    {
        LogRecorder::install();
        m_dir = TestDb::useScratch(QStringLiteral("im_db"));
    }

    // Runs first: nothing has been opened yet.
    void withoutDatabaseReadsAreEmptyAndWritesNull()
    {
        // No open file is not an error: reads give no rows, single writes give an empty optional,
        // and a batch gives no results. None of them throws.
        QVERIFY(await(ImDb::query("SELECT 1")).isEmpty());
        QVERIFY(await(ImDb::getData("contact")).isEmpty());
        QVERIFY(!await(ImDb::insert("contact", { { "user_id", "1" } })));
        QVERIFY(!await(ImDb::update("contact", { { "name", "x" } })));
        QVERIFY(!await(ImDb::deleteWhere("contact")));
        QVERIFY(await(ImDb::insertRows("INSERT INTO contact (user_id) VALUES (?)", { { "1" } }))
                    .isEmpty());
    }

    void fileName_data()
    {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<QString>("name");
        // Letters, digits, "_" and "-" stay as they are; other characters are written as % and two
        // hex digits for each byte of their UTF-8 form. No id and an empty id share one fixed
        // name.
        QTest::newRow("missing") << QVariant() << "im_user__test_.db";
        QTest::newRow("empty") << QVariant(QString()) << "im_user__test_.db";
        QTest::newRow("text") << QVariant("42") << "im_user_42.db";
        QTest::newRow("number") << QVariant(42) << "im_user_42.db";
        QTest::newRow("allowed") << QVariant("aZ_-9") << "im_user_aZ_-9.db";
        QTest::newRow("parent") << QVariant("../../etc/passwd")
                                << "im_user_%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.db";
        QTest::newRow("absolute") << QVariant("/tmp/x") << "im_user_%2Ftmp%2Fx.db";
        QTest::newRow("windows") << QVariant("..\\C:x") << "im_user_%2E%2E%5CC%3Ax.db";
        // The escape itself is escaped, so two ids never share a file.
        QTest::newRow("percent") << QVariant("%2F") << "im_user_%252F.db";
        QTest::newRow("nul") << QVariant(QString(QChar(0)) + "a") << "im_user_%00a.db";
        // One character can take several escapes: é is the two bytes C3 and A9 in UTF-8.
        QTest::newRow("unicode") << QVariant(QString::fromUtf8("é")) << "im_user_%C3%A9.db";
    }

    void fileName()
    {
        // The folder is compared as well as the name, so an id made of path parts must not lead
        // anywhere else.
        QFETCH(QVariant, id);
        QFETCH(QString, name);
        TestDb::signInAs(id);
        const QFileInfo path(ImDb::initDatabase());
        QCOMPARE(path.fileName(), name);
        QCOMPARE(path.absolutePath(), QFileInfo(m_dir).absoluteFilePath());
    }

    void hostileIdOpensInsideTheFolder()
    {
        openAs("../escape");
        // The id goes through the escaping, so the file lies in the scratch folder and the two
        // paths above it that are checked next must not exist.
        QVERIFY(QFileInfo::exists(pathOf("../escape")));
        QVERIFY(!QFileInfo::exists(QDir(m_dir).filePath("../escape.db")));
        QVERIFY(!QFileInfo::exists(QDir(m_dir).filePath("../im_user_.db")));
        await(ImDb::remove());
        QVERIFY(!QFileInfo::exists(pathOf("../escape")));
    }

    // Opening the file that is open already asks nothing of the database thread, where it would
    // wait behind every request queued; one that another request may have closed meanwhile is
    // opened there again.
    void openOfTheOpenFileIsNoRequest()
    {
        openAs("again");
        // The counter of requests the database thread has run. Three more opens must leave it as
        // it is.
        const quint64 before = ImDb::requestsRun;
        for (int i = 0; i < 3; ++i)
            await(ImDb::open());
        QCOMPARE(ImDb::requestsRun.load(), before);

        await(ImDb::remove());
        QVERIFY(!QFileInfo::exists(pathOf("again")));
        // After remove() the shortcut must no longer apply, or this open would return with no file
        // behind it.
        await(ImDb::open());
        QVERIFY(QFileInfo::exists(pathOf("again")));
        QCOMPARE(userVersion(), ImDb::version);

        // Another user's file was opened in between: this one is opened again, not assumed.
        openAs("other");
        // Signed in again but not yet opened: at this point the file of "other" is still the open
        // one.
        TestDb::signInAs("again");
        await(ImDb::open());
        // Asks SQLite which file the connection has, since ImDb's own idea of it is what is being
        // tested.
        QCOMPARE(await(ImDb::query("PRAGMA database_list")).value(0).value("file").toString(),
            QFileInfo(pathOf("again")).absoluteFilePath());
        await(ImDb::remove());
    }
    void freshSchema()
    {
        // Two overlapping opens of a new file: created once, both get the connection.
        TestDb::signInAs("fresh");
        // Both are started before either is awaited, so the second meets the first while it may
        // still be creating the file.
        auto first = ImDb::open();
        auto second = ImDb::open();
        await(std::move(first));
        await(std::move(second));

        // Compared with the number itself and not with ImDb::version, so a new version fails here
        // until the expected schema below has been looked at.
        QCOMPARE(userVersion(), 14);
        // Each entry follows describeTable(): name, type and default, then the indexes by name,
        // then the unique columns.
        const QMap<QString, QStringList> expected {
            { "chat_list",
                { "id INTEGER - pk", "uuid varchar(50) -", "user_id varchar(50) -",
                    "group_id varchar(50) -", "avatar varchar(255) -", "title varchar(50) -",
                    "content TEXT -", "msg_type varchar(20) ''", "send_user_id varchar(50) ''",
                    "count INTEGER 0", "time varchar(20) -", "chat_type varchar(20) -",
                    "action varchar(20) -", "unread TINYINT 0", "remind TINYINT 0",
                    "status TINYINT 0", "is_top TINYINT 0", "show_nick TINYINT 0",
                    "chat_key varchar(255) NULL", "updated_at VARCHAR(20) -",
                    "refreshed_at VARCHAR(20) '0000-00-00 00:00:00'",
                    "index idx_chat_list_group_user(group_id,user_id)",
                    "index idx_chat_list_order(is_top,updated_at)", "unique(uuid)" } },
            { "message_list",
                { "id INTEGER - pk", "server_id INTEGER 0", "uuid varchar(50) -",
                    "quote_id varchar(50) NULL", "send_user_id varchar(50) NULL",
                    "group_id varchar(50) -", "user_id varchar(50) -", "content TEXT -",
                    "time varchar(20) -", "msg_type varchar(20) -", "action varchar(20) -",
                    "status TINYINT 0", "created_at VARCHAR(20) -",
                    "index idx_message_chat_user_order(group_id,user_id,time,id)",
                    "index idx_message_group_order(group_id,time,id)",
                    "index idx_message_pending_send(status,action,created_at)",
                    "index idx_message_server_id(server_id)",
                    "index idx_message_unread(group_id,user_id,status,send_user_id,created_at)",
                    "unique(uuid)" } },
            { "fail_message",
                { "id INTEGER - pk", "uuid varchar(50) -", "message TEXT -",
                    "created_at VARCHAR(20) -", "unique(uuid)" } },
            { "contact",
                { "id INTEGER - pk", "user_id varchar(50) -", "name varchar(50) -",
                    "username varchar(50) -", "user_nick varchar(50) NULL", "avatar varchar(255) -",
                    "phone varchar(50) -", "created_at VARCHAR(20) -", "unique(user_id)" } },
            { "chat_user",
                { "id INTEGER - pk", "user_id varchar(50) -", "name varchar(50) -",
                    "avatar varchar(255) -", "phone varchar(50) -", "bio varchar(255) -",
                    "created_at VARCHAR(20) -", "unique(user_id)" } },
            { "group_chat_user",
                { "id INTEGER - pk", "flag varchar(101) -", "group_id varchar(50) -",
                    "user_id varchar(50) -", "name varchar(50) -", "avatar varchar(255) -",
                    "created_at VARCHAR(20) -",
                    "index idx_group_chat_user_group_user(group_id,user_id)", "unique(flag)" } },
            { "deleted_message",
                { "id INTEGER - pk", "uuid varchar(50) -", "created_at VARCHAR(20) -",
                    "unique(uuid)" } },
        };
        // Unsorted, so a new file must also have its columns in exactly this order.
        const auto schema = describeSchema(false);
        for (const QString &t : tables)
            QCOMPARE(schema.value(t), expected.value(t));

        // Nothing else, and every id is an autoincrement key.
        const DbRows master = await(ImDb::query(
            "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
            "ORDER BY rowid"));
        // Equal only if there is no further table and the creation order is that of the list.
        QCOMPARE(rowsText(master, "name"), tables.join(QLatin1Char(',')));
        for (const DbRow &t : master)
            QVERIFY2(t.value("sql").toString().contains("id integer primary key autoincrement"),
                qPrintable(t.value("name").toString()));
        // Kept with sorted columns, since upgraded files cannot match the order.
        m_fresh = describeSchema(true);
    }

    void openKeepsOneConnectionPerUser()
    {
        openAs("alice");
        // A temporary table lives exactly as long as its connection.
        await(ImDb::query("CREATE TEMP TABLE marker (x)"));
        QVERIFY(await(ImDb::insert("contact", { { "user_id", "a1" } })));
        await(ImDb::open());
        // COUNT always gives one row, so what counts here is that the query does not throw: the
        // temporary table is still there after the second open.
        QCOMPARE(await(ImDb::query("SELECT COUNT(*) AS n FROM temp.marker")).size(), 1);

        openAs("bob");
        QVERIFY(await(ImDb::getData("contact")).isEmpty());
        // Opening bob's file closed alice's connection, and her temporary table went with it.
        QVERIFY_THROWS_EXCEPTION(DbError, await(ImDb::query("SELECT * FROM temp.marker")));

        openAs("alice");
        QCOMPARE(rowsText(await(ImDb::getData("contact")), "user_id"), "a1");
        // Her stored row is back, but the marker is not: this is a new connection to the old file.
        QVERIFY_THROWS_EXCEPTION(DbError, await(ImDb::query("SELECT * FROM temp.marker")));
    }

    void removeDeletesTheFileAndCloses()
    {
        openAs("gone");
        QVERIFY(QFileInfo::exists(pathOf("gone")));
        await(ImDb::remove());
        // The log, shared-memory and journal files go too. A log left behind could be taken for
        // that of a new file with the same name.
        for (const char *suffix : { "", "-wal", "-shm", "-journal" })
            QVERIFY(!QFileInfo::exists(pathOf("gone") + suffix));
        // From here on the same holds as before the first open: empty reads and empty optionals,
        // no exceptions.
        QVERIFY(await(ImDb::query("SELECT 1")).isEmpty());
        QVERIFY(!await(ImDb::insert("contact", { { "user_id", "1" } })));
    }

    // A read whose answer is no longer wanted: not run when that is known before its turn, and
    // stopped where it is when it is known while it runs; the next read runs as usual.
    void stoppedReadsEndEarly()
    {
        openAs("stop");
        // True only for the interrupt code, so a read that fails for another reason does not pass
        // as stopped.
        const auto stopped = [](QCoro::Task<DbRows> read) {
            try {
                await(std::move(read));
            } catch (const DbError &e) {
                return e.code() == SQLITE_INTERRUPT;
            }
            return false;
        };
        // Far longer than the test may take, unless it is stopped.
        constexpr SqlText endless
            = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
              "WHERE i < 2000000000) SELECT COUNT(*) AS c FROM n";
        // Set before the request is made: the read has to end without running its two billion
        // steps.
        auto stop = std::make_shared<std::atomic<bool>>(true);
        QVERIFY(stopped(ImDb::query(endless, {}, stop)));

        // A new flag rather than the old one reset, as the first read was given a share of that
        // one.
        stop = std::make_shared<std::atomic<bool>>(false);
        // Taken before the request, so a higher count tells that the endless read has left the
        // queue. Setting the flag earlier would only repeat the first case.
        const quint64 before = ImDb::requestsRun;
        QCoro::Task<DbRows> running = ImDb::query(endless, {}, stop);
        QTRY_VERIFY(ImDb::requestsRun > before); // under way on the database thread
        *stop = true;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(stopped(std::move(running)));
        // The clock starts when the flag is set, so this measures how long a running read takes to
        // notice it.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // Its flag is never set. An interrupt that lingered on the connection would fail this read
        // although nobody stopped it.
        QCOMPARE(await(ImDb::query("SELECT 7 AS n", {}, std::make_shared<std::atomic<bool>>(false)))
                     .value(0)
                     .value("n")
                     .toInt(),
            7);
    }

    // The log is copied back into the file off the database thread: many commits later it has
    // not grown past a few checkpoints' worth, and every row reads back, also after a reopen.
    void checkpointsKeepTheLogSmall()
    {
        openAs("log");
        const QString wal = pathOf("log") + "-wal";
        const QString page(3000, QLatin1Char('x')); // about a page a row
        constexpr int commits = 30;
        constexpr int rowsPerCommit = 200;
        qint64 largest = 0;
        // 30 batches of 200 rows of about a page each. The log is measured after every batch and
        // the largest size kept, because a look at the end alone would miss growth in between.
        for (int c = 0; c < commits; ++c) {
            QList<DbValues> rows;
            for (int r = 0; r < rowsPerCommit; ++r)
                rows.append({ QStringLiteral("u%1-%2").arg(c).arg(r), page });
            await(ImDb::insertRowsInto("message_list", { "uuid", "content" }, rows));
            largest = std::max(largest, QFileInfo(wal).size());
        }
        // Without checkpoints the log holds all 6,000 pages: about 24 MiB.
        QVERIFY2(largest < 4096LL * (WalCheckpointer::pagesInline + 2 * rowsPerCommit),
            qPrintable(QString::number(largest)));
        const auto count = [] {
            return await(ImDb::query("SELECT COUNT(*) AS n FROM message_list"))
                .value(0)
                .value("n")
                .toInt();
        };
        // All 6,000 rows must be readable, wherever they are at that moment, in the log or in the
        // file.
        QCOMPARE(count(), commits * rowsPerCommit);
        await(ImDb::remove());
        QVERIFY(!QFileInfo::exists(wal));
    }

    // A write that follows a complete checkpoint starts the log again from its beginning, which
    // syncs the log's new header to disk: on a busy disk up to seconds, and every request queued
    // behind the write waits as long. The checkpoint's own thread does that too, so the
    // database thread syncs nothing, neither for a burst larger than a checkpoint's worth nor
    // for the writes after it.
    void databaseThreadNeverSyncs()
    {
        // Before the open, because a connection keeps the VFS it was opened with; one opened
        // earlier would not be counted.
        SyncCount::install();
        openAs("sync");
        const QString wal = pathOf("sync") + "-wal";
        // A first write, so that the log exists and has a header to compare with later.
        await(ImDb::insert("contact", { { "user_id", "first" } }));
        // Reset only now, since creating the file and its schema may sync on the database thread,
        // and that is not what is measured.
        SyncCount::onDatabaseThread = 0;
        SyncCount::elsewhere = 0;
        const quint32 restarts = logRestarts(wal);
        const QString page(3000, QLatin1Char('x')); // about a page a row
        QList<DbValues> rows;
        // 100 rows, at about a page each, more than the number of pages that makes up a
        // checkpoint.
        for (int r = 0; r < WalCheckpointer::pagesInline + 100; ++r)
            rows.append({ QStringLiteral("burst-%1").arg(r), page });
        await(ImDb::insertRowsInto("message_list", { "uuid", "content" }, rows));
        // Copied back and started again, elsewhere.
        QTRY_VERIFY_WITH_TIMEOUT(logRestarts(wal) != restarts, 20000);
        // Shows that the shim does see the syncs. Without it, the 0 expected below could also mean
        // that nothing was counted.
        QVERIFY(SyncCount::elsewhere > 0);
        // These writes come after the restart. If the restart had been left to them, the first
        // would have to sync the new header on the database thread.
        for (int i = 0; i < 5; ++i)
            await(ImDb::insert("contact", { { "user_id", QStringLiteral("after-%1").arg(i) } }));
        QCOMPARE(SyncCount::onDatabaseThread.load(), 0);
        QCOMPARE(TestDb::countOf("SELECT COUNT(*) AS n FROM message_list"), int(rows.size()));
        await(ImDb::remove());
        SyncCount::uninstall();
    }
    void upgrade_data()
    {
        QTest::addColumn<int>("version");
        // 2 goes through all the steps, 7 has members without a flag, 9 has server_id but no
        // indexes, 12 already has its summaries filled, and 13 lacks the last step alone.
        QTest::newRow("2") << 2;
        QTest::newRow("7") << 7;
        QTest::newRow("9") << 9;
        QTest::newRow("12") << 12;
        QTest::newRow("13") << 13;
    }

    void upgrade()
    {
        QFETCH(int, version);
        const QString id = QStringLiteral("v%1").arg(version);
        QStringList sql = schemaOfVersion(version);
        // The schema comparison below still expects the full set, so the upgrade has to restore an
        // index that a file of 12 should have had.
        if (version == 12) // a file of 12 that is short of one index
            sql.removeIf([](const QString &s) { return s.contains("idx_message_server_id"); });
        // The column exists from version 9 on, so older files get an INSERT without it, and their
        // rows must come out with the default 0.
        const QString serverId = version >= 9 ? QStringLiteral("server_id, ") : QString();
        const QString serverValue = version >= 9 ? QStringLiteral("77, ") : QString();
        // u1 and g1 have messages and a summary that does not fit them, while u9 has a summary and
        // no messages. The checks at the end tell the three apart.
        sql << "INSERT INTO chat_list (uuid, user_id, group_id, title, content, count, unread) "
               "VALUES ('_u1', 'u1', '', 'U1', 'stale', 5, 1), ('g1_', '', 'g1', 'G1', 'stale', 5, "
               "1), "
               "('_u9', 'u9', '', 'U9', 'hello old', 3, 1)"
            << "INSERT INTO message_list (" + serverId
                + "uuid, send_user_id, group_id, user_id, content, time, msg_type, action, status, "
                  "created_at) VALUES "
                  "("
                + serverValue
                + "'m1', 'u1', '', 'u1', 'hi', '2024-01-01 10:00:00', 'text', "
                  "'receive', 2, '2024-01-01 10:00:00'), "
                  "("
                + serverValue
                + "'m2', '', '', 'u1', 'yo', '2024-01-01 10:05:00', 'text', "
                  "'send', 3, '2024-01-01 10:05:00'), "
                  "("
                + serverValue
                + "'m3', 'u2', 'g1', '', 'gm', '2024-01-01 09:00:00', 'image', "
                  "'receive', 2, '2024-01-01 09:00:00')"
            << "INSERT INTO contact (user_id, name) VALUES ('u1', 'Una')"
            << "INSERT INTO chat_user (user_id, name) VALUES ('u1', 'Una')"
            << "INSERT INTO fail_message (uuid, message) VALUES ('f1', '{}')";
        if (version >= 5)
            sql << (version >= 8 ? "INSERT INTO group_chat_user (flag, group_id, user_id, name) "
                                   "VALUES ('g1_u2', 'g1', 'u2', 'Member')"
                                 : "INSERT INTO group_chat_user (group_id, user_id, name) "
                                   "VALUES ('g1', 'u2', 'Member')");
        // Writes the file with plain SQL and marks it with the version, so the open below meets it
        // as an older file.
        TestDb::writeFile(pathOf(id), sql, version);
        if (QTest::currentTestFailed())
            return;

        // Empties the recorder, so the upgrade line found next must come from this open and not
        // from an earlier row.
        LogRecorder::take();
        openAs(id);
        QVERIFY(LogRecorder::take().contains(
            QStringLiteral("[im_db] database upgrade: %1 -> 14").arg(version)));
        QCOMPARE(userVersion(), 14);
        const auto schema = describeSchema(true);
        // Whatever version it started from, the upgraded file must have the same columns,
        // defaults, indexes and unique constraints as a new one.
        for (const QString &t : tables)
            QCOMPARE(schema.value(t), m_fresh.value(t));

        // Data kept, new columns at their defaults.
        QCOMPARE(rowsText(await(ImDb::getData("contact")), "name"), "Una");
        QCOMPARE(rowsText(await(ImDb::getData("chat_user")), "name"), "Una");
        QCOMPARE(rowsText(await(ImDb::getData("fail_message")), "uuid"), "f1");
        const DbRows messages = await(ImDb::getData("message_list", { .orderBy = "uuid" }));
        QCOMPARE(rowsText(messages, "uuid"), "m1,m2,m3");
        // 77 was stored where the column existed; files before 9 get its default.
        QCOMPARE(rowsText(messages, "server_id"), version >= 9 ? "77,77,77" : "0,0,0");
        // Members stored before the flag came are dropped.
        QCOMPARE(rowsText(await(ImDb::getData("group_chat_user")), "name"),
            version >= 8 ? "Member" : "");

        const DbRows chats = await(ImDb::getData("chat_list", { .orderBy = "uuid" }));
        // The underscore sorts before the letter g, so the columns below list u1, then u9, then
        // g1.
        QCOMPARE(rowsText(chats, "uuid"), "_u1,_u9,g1_");
        QCOMPARE(rowsText(chats, "refreshed_at"),
            "0000-00-00 00:00:00,0000-00-00 00:00:00,0000-00-00 00:00:00");
        QCOMPARE(rowsText(chats, "show_nick"), "0,0,0");
        // For u1 the latest message is m2, so the summary is "yo", sent, status 3, while the count
        // of 1 comes from m1, the received one with status 2. g1 takes its values from m3. u9
        // keeps its text but its counters go to 0.
        if (version < 12) {
            // Summaries filled from the messages.
            QCOMPARE(rowsText(chats, "content"), "yo,hello old,gm");
            QCOMPARE(rowsText(chats, "msg_type"), "text,,image");
            QCOMPARE(rowsText(chats, "send_user_id"), ",,u2");
            QCOMPARE(rowsText(chats, "status"), "3,0,2");
            QCOMPARE(rowsText(chats, "action"), "send,,receive");
            QCOMPARE(rowsText(chats, "count"), "1,0,1");
            QCOMPARE(rowsText(chats, "unread"), "1,0,1");
        } else {
            // From 12 on the summaries count as filled. They are left alone even where they do not
            // match the messages, as the stale text shows.
            QCOMPARE(rowsText(chats, "content"), "stale,hello old,stale");
            QCOMPARE(rowsText(chats, "count"), "5,3,5");
        }
    }

    void failedUpgradeLeavesTheFileAsItWas()
    {
        // A file that claims 2 but already has show_nick: the step that adds it fails.
        QStringList sql = schemaOfVersion(2);
        // The step to 3, which adds refreshed_at, can succeed, and the step to 4 then fails on the
        // duplicate column. So the test covers an upgrade that has already changed something.
        sql << "ALTER TABLE chat_list ADD COLUMN show_nick TINYINT default(0)"
            << "INSERT INTO contact (user_id) VALUES ('c1')";
        TestDb::writeFile(pathOf("broken"), sql, 2);
        TestDb::signInAs("broken");
        QVERIFY_THROWS_EXCEPTION(DbError, await(ImDb::open()));
        // A failed open must not leave a half-upgraded connection in use, so reads behave as with
        // no file.
        QVERIFY(await(ImDb::query("SELECT 1")).isEmpty()); // nothing is open

        openAs("probe"); // any other file, to look into the broken one
        // Attached to another connection, because opening it through ImDb would start the upgrade
        // again.
        await(ImDb::query("ATTACH DATABASE ? AS broken", { pathOf("broken") }));
        QCOMPARE(await(ImDb::query("PRAGMA broken.user_version")).value(0).value("user_version"),
            QVariant(qlonglong(2)));
        // refreshed_at was added by a step that worked, so its absence shows that all steps are
        // undone together and not just the failing one.
        QVERIFY(await(ImDb::query("SELECT name FROM pragma_table_info('chat_list', 'broken') "
                                  "WHERE name = 'refreshed_at'"))
                    .isEmpty());
        QCOMPARE(
            rowsText(await(ImDb::query("SELECT user_id FROM broken.contact")), "user_id"), "c1");
        // The connection belongs to the "probe" file and stays open after this test, so the broken
        // file is let go here.
        await(ImDb::query("DETACH DATABASE broken"));
    }

    void backfill_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("unread");
        // For _a, a1 has server_id 9 and id 1, a2 has server_id 5 and id 2, both at 10:00:00. The
        // summary comes from a1, and the old count of 9 drops to 0 because neither has status 2.
        QTest::newRow("same time: higher server_id wins over higher id") << "_a"
                                                                         << "a-server9" << 0 << 0;
        QTest::newRow("same time and server_id: higher id wins") << "_b"
                                                                 << "b-id-high" << 0 << 0;
        // t1 has server_id 99 but is from 09:00, t2 has 1 and is from 10:00: the time is compared
        // first.
        QTest::newRow("later time wins over server_id") << "_t"
                                                        << "t-late" << 0 << 0;
        // The chat was refreshed on 2024-01-02. c1 is older, c2 has no sender and c3 has status 3,
        // so only c4 counts; it is also the latest and gives the text.
        QTest::newRow("unread only after refreshed_at, received, status 2") << "_c"
                                                                            << "c4" << 1 << 1;
        QTest::newRow("no messages: content kept, counters zero") << "_d"
                                                                  << "keep" << 0 << 0;
        // g1 and g2 both came after the chat's refresh on 2024-01-01 and have status 2, hence 2.
        // The text is that of g2, a day later than g1.
        QTest::newRow("group by group_id") << "g_"
                                           << "g-late" << 2 << 1;
        // g2 carries user x but belongs to group g. Although it is later than x1, the chat with x
        // shows x1, which has no sender and is not counted.
        QTest::newRow("one-to-one ignores group messages of the user") << "_x"
                                                                       << "x-own" << 0 << 0;
    }

    void backfill()
    {
        QFETCH(QString, chat);
        QFETCH(QString, content);
        QFETCH(int, count);
        QFETCH(int, unread);
        // The file is written for the first data row only. The later rows open the file that this
        // first open has already upgraded, and each looks at another chat in it.
        if (!QFileInfo::exists(pathOf("backfill"))) {
            QStringList sql = schemaOfVersion(11);
            // Both NULL and the zero time appear as refreshed_at, so both forms of "never
            // refreshed" pass through the upgrade.
            sql << "INSERT INTO chat_list (uuid, user_id, group_id, content, count, unread, "
                   "refreshed_at) VALUES ('_a', 'a', '', '', 9, 1, NULL), "
                   "('_b', 'b', '', '', 9, 1, NULL), ('_t', 't', '', '', 9, 1, NULL), "
                   "('_c', 'c', '', '', 9, 1, '2024-01-02 00:00:00'), "
                   "('_d', 'd', '', 'keep', 7, 1, '0000-00-00 00:00:00'), "
                   "('g_', '', 'g', '', 0, 0, '2024-01-01 00:00:00'), "
                   "('_x', 'x', '', '', 0, 0, '0000-00-00 00:00:00')"
                << "INSERT INTO message_list (id, server_id, uuid, send_user_id, group_id, "
                   "user_id, "
                   "content, time, status, created_at) VALUES "
                   "(1, 9, 'a1', 'a', '', 'a', 'a-server9', '2024-01-01 10:00:00', 3, "
                   "'2024-01-01'), "
                   "(2, 5, 'a2', 'a', '', 'a', 'a-server5', '2024-01-01 10:00:00', 3, "
                   "'2024-01-01'), "
                   "(3, 0, 'b1', 'b', '', 'b', 'b-id-low', '2024-01-01 10:00:00', 3, "
                   "'2024-01-01'), "
                   "(4, 0, 'b2', 'b', '', 'b', 'b-id-high', '2024-01-01 10:00:00', 3, "
                   "'2024-01-01'), "
                   "(5, 99, 't1', 't', '', 't', 't-early', '2024-01-01 09:00:00', 3, "
                   "'2024-01-01'), "
                   "(6, 1, 't2', 't', '', 't', 't-late', '2024-01-01 10:00:00', 3, '2024-01-01'), "
                   "(7, 0, 'c1', 'c', '', 'c', 'c1', '2024-01-01 10:00:00', 2, '2024-01-01 "
                   "10:00:00'), "
                   "(8, 0, 'c2', '', '', 'c', 'c2', '2024-01-03 10:00:00', 2, '2024-01-03 "
                   "10:00:00'), "
                   "(9, 0, 'c3', 'c', '', 'c', 'c3', '2024-01-03 11:00:00', 3, '2024-01-03 "
                   "11:00:00'), "
                   "(10, 0, 'c4', 'c', '', 'c', 'c4', '2024-01-03 12:00:00', 2, '2024-01-03 "
                   "12:00:00'), "
                   "(11, 0, 'g1', 'p', 'g', '', 'g-early', '2024-01-01 09:00:00', 2, '2024-01-01 "
                   "09:00:00'), "
                   "(12, 0, 'g2', 'x', 'g', 'x', 'g-late', '2024-01-02 09:00:00', 2, '2024-01-02 "
                   "09:00:00'), "
                   "(13, 0, 'x1', '', '', 'x', 'x-own', '2024-01-01 08:00:00', 2, '2024-01-01 "
                   "08:00:00')";
            TestDb::writeFile(pathOf("backfill"), sql, 11);
        }
        openAs("backfill");
        const DbRows rows
            = await(ImDb::getData("chat_list", { .where = "uuid = ?", .whereArgs = { chat } }));
        // Checked before rows[0] is read, which would be out of range for an unknown chat.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value("content").toString(), content);
        QCOMPARE(rows[0].value("count").toInt(), count);
        QCOMPARE(rows[0].value("unread").toInt(), unread);
    }

    // Texts are stored as UTF-8: whatever a message holds comes back as it was, and SQL sees
    // characters, not bytes.
    void textsComeBackAsTheyWere()
    {
        openAs("texts");
        // Characters of three and four UTF-8 bytes, an embedded NUL that a C string would end at,
        // a long run of two-byte characters, and plain ASCII.
        const QStringList texts { QString::fromUtf8("你好，世界"),
            QString::fromUtf8("😀👍🏽 ok"),
            QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QString(5000, QChar(u'é')),
            QStringLiteral("plain") };
        QList<DbValues> rows;
        for (qsizetype i = 0; i < texts.size(); ++i)
            rows.append({ QStringLiteral("t%1").arg(i), texts.at(i) });
        const DbBatchResults results = await(
            ImDb::insertRows("INSERT INTO message_list (uuid, content) VALUES (?, ?)", rows));
        QCOMPARE(results.size(), texts.size());
        const DbRows stored = await(
            ImDb::query("SELECT content, length(content) AS n FROM message_list ORDER BY id"));
        QCOMPARE(stored.size(), texts.size());
        for (qsizetype i = 0; i < texts.size(); ++i)
            QCOMPARE(stored.at(i).value("content").toString(), texts.at(i));
        // Five characters, though they take 15 bytes in UTF-8; a length in bytes would show that
        // SQLite was not given text in the right form.
        QCOMPARE(stored.at(0).value("n").toInt(), 5);
        // 5000 characters in 10,000 bytes.
        QCOMPARE(stored.at(3).value("n").toInt(), 5000);
        // Found by a bound text as well as stored from one.
        QCOMPARE(
            await(ImDb::query("SELECT uuid FROM message_list WHERE content = ?", { texts.at(1) }))
                .value(0)
                .value("uuid")
                .toString(),
            QStringLiteral("t1"));
    }

    void batchGoesOnPastAFailingRow()
    {
        openAs("batch");
        // A batch without rows is valid and gives no results.
        QVERIFY(
            await(ImDb::insertRows("INSERT INTO message_list (uuid) VALUES (?)", {})).isEmpty());
        QVERIFY(await(ImDb::insert("message_list", { { "uuid", "dup" }, { "content", "first" } })));
        // Row 2 repeats the uuid stored just before, and row 4 has one value for two placeholders.
        // Each fails alone, inside the same batch.
        const DbBatchResults results
            = await(ImDb::insertRows("INSERT INTO message_list (uuid, content) VALUES (?, ?)",
                { { "a", "A" }, { "dup", "again" }, { "c", "C" }, { "short" } }));
        // One result per row given, in the same order, failures included, so results[i] belongs to
        // row i.
        QCOMPARE(results.size(), 4);
        // For an insert the value is the id of the new row, which is why it is above 0 and rises
        // from a to c.
        QVERIFY(results[0].ok && results[0].value > 0);
        QVERIFY(!results[1].ok);
        QVERIFY2(results[1].error.contains("UNIQUE"), qPrintable(results[1].error));
        QVERIFY(results[2].ok && results[2].value > results[0].value);
        QVERIFY(!results[3].ok); // a row short of a value is refused, not padded with NULL
        const DbRows rows = await(ImDb::getData("message_list", { .orderBy = "id" }));
        // The row stored before the batch comes first and still has its first content; the
        // duplicate did not replace it.
        QCOMPARE(rowsText(rows, "uuid"), "dup,a,c");
        QCOMPARE(rowsText(rows, "content"), "first,A,C");

        const DbBatchResults changed = await(ImDb::updateRows(
            "UPDATE message_list SET status = ? WHERE uuid = ?", { { 3, "a" }, { 3, "nobody" } }));
        QCOMPARE(changed.size(), 2);
        // For updates and deletes the value is the number of rows changed. Matching nothing gives
        // 0 and is not a failure.
        QCOMPARE(changed[0].value, 1);
        QCOMPARE(changed[1].value, 0);
        const DbBatchResults deleted = await(
            ImDb::deleteRows("DELETE FROM message_list WHERE uuid = ?", { { "c" }, { "c" } }));
        // The rows run one after the other: the first deletes c, so the second finds nothing left.
        QCOMPARE(deleted[0].value, 1);
        QCOMPARE(deleted[1].value, 0);
        QCOMPARE(
            rowsText(await(ImDb::getData("message_list", { .orderBy = "id" })), "uuid"), "dup,a");
    }

    void batchRolledBackBySqliteFails()
    {
        openAs("full");
        const qint64 pages
            = await(ImDb::query("PRAGMA page_count")).value(0).value("page_count").toLongLong();
        // The file must start below the limit set next, or the limit could not take effect as
        // meant.
        QVERIFY(pages < 40);
        await(ImDb::query("PRAGMA max_page_count = 40"));
        QList<DbValues> rows;
        // Each text of 8,000 characters needs about two pages of 4,096 bytes, so 50 rows need
        // around 100, far more than the 40 allowed, and the batch fails partway through.
        for (int i = 0; i < 50; ++i)
            rows.append({ QStringLiteral("big%1").arg(i), QString(8000, QLatin1Char('x')) });
        try {
            await(ImDb::insertRows("INSERT INTO message_list (uuid, content) VALUES (?, ?)", rows));
            QFAIL("a batch that ran out of room was reported as stored");
        } catch (const DbError &e) {
            // Running out of room makes SQLite undo the whole transaction, rows that had already
            // succeeded included. So the batch throws as a whole, unlike the per-row failures in
            // batchGoesOnPastAFailingRow().
            QCOMPARE(e.code(), 13); // SQLITE_FULL
        }
        // Nothing of it stays, not even the rows after the failure.
        QCOMPARE(await(ImDb::query("SELECT COUNT(*) AS n FROM message_list")).value(0).value("n"),
            QVariant(qlonglong(0)));
        // Lifts the limit on the same connection. The same uuids then go in without a conflict,
        // which shows again that nothing of the first try stayed.
        await(ImDb::query("PRAGMA max_page_count = 1073741823"));
        QCOMPARE(
            await(ImDb::insertRows("INSERT INTO message_list (uuid, content) VALUES (?, ?)", rows))
                .size(),
            50);
        QCOMPARE(await(ImDb::query("SELECT COUNT(*) AS n FROM message_list")).value(0).value("n"),
            QVariant(qlonglong(50)));
    }

    // Held writes: seen at once through the store, committed by the next plain write (or after
    // a while), and when lost, reported by the burst's last write with none of them kept.
    void heldWritesShareOneCommit()
    {
        openAs("held");
        // A second connection, outside ImDb. It sees committed rows only, while reads through ImDb
        // also see those still held in its open transaction.
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(pathOf("held")).constData(), &other,
                     SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
        // The inner query fixes the order of the names. Without rows group_concat gives NULL,
        // which becomes an empty string. The statement is finalized on each call, so each call
        // reads the newest committed state.
        const auto committed = [other] {
            sqlite3_stmt *stmt = nullptr;
            sqlite3_prepare_v2(other,
                "SELECT group_concat(uuid) FROM (SELECT uuid FROM "
                "message_list ORDER BY id)",
                -1, &stmt, nullptr);
            sqlite3_step(stmt);
            const auto *text = sqlite3_column_text(stmt, 0);
            const QString out
                = text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
            sqlite3_finalize(stmt);
            return out;
        };
        // Only builds the batch; nothing is written until it is passed to holdBatches() or
        // writeBatches().
        const auto insert = [](std::initializer_list<const char *> uuids) {
            QList<DbValues> rows;
            for (const char *u : uuids)
                rows.append({ QString::fromLatin1(u) });
            return ImDb::insertBatchInto("message_list", { "uuid" }, rows);
        };
        const auto stored = [] {
            return rowsText(await(ImDb::getData("message_list", { .orderBy = "id" })), "uuid");
        };

        ImDb::holdBatches({ insert({ "a", "b" }) });
        // The held rows are visible to ImDb's own reads at once, though the other connection still
        // sees nothing.
        QCOMPARE(stored(), "a,b");
        QCOMPARE(committed(), QString());
        ImDb::holdBatches({ insert({ "c" }) });
        await(ImDb::writeBatches({ insert({ "d" }) }));
        // The write of d commits a, b and c along with it, in the order they were held.
        QCOMPARE(committed(), "a,b,c,d");

        ImDb::holdBatches({ insert({ "e" }) });
        // A single insert ends the hold just as a batch does.
        QVERIFY(await(ImDb::insert("message_list", { { "uuid", "f" } })));
        QCOMPARE(committed(), "a,b,c,d,e,f");

        // A batch on a table that does not exist fails its transaction, the held rows with it.
        ImDb::holdBatches({ insert({ "g" }) });
        ImDb::holdBatches({ ImDb::insertBatchInto("no_such_table", { "uuid" }, { { "x" } }) });
        // Held after the failure and before anyone has been told of it. It must not be kept
        // either, or the burst would be stored in part.
        ImDb::holdBatches({ insert({ "h" }) });
        try {
            await(ImDb::writeBatches({ insert({ "i" }) }));
            QFAIL("lost held writes were reported as stored");
        } catch (const DbError &e) {
            // The error names the batch that caused it, not the write of i that reports it.
            QVERIFY2(e.message().contains("no_such_table"), qPrintable(e.message()));
        }
        QCOMPARE(stored(), "a,b,c,d,e,f");
        QCOMPARE(committed(), "a,b,c,d,e,f");
        // Once reported, the failure is over: the next write works, and g, h and i can be stored
        // again because none of them was kept.
        await(ImDb::writeBatches({ insert({ "g", "h", "i" }) }));
        QCOMPARE(committed(), "a,b,c,d,e,f,g,h,i");

        // Nobody commits: the held rows are committed after a while all the same.
        const int wait = std::exchange(ImDb::heldCommitMs, 20);
        ImDb::holdBatches({ insert({ "j" }) });
        QTRY_COMPARE_WITH_TIMEOUT(committed(), "a,b,c,d,e,f,g,h,i,j", 3000);
        ImDb::heldCommitMs = wait;
        // With nothing held and no failure to report it simply returns.
        await(ImDb::commitHeld());
        sqlite3_close(other);
    }

    // Shut down while a held write waits for its commit: the rows are kept, and the commit's
    // timer goes with the database thread it belongs to.
    void shutdownWithAHeldWriteKeepsItsRows()
    {
        openAs("shutdown");
        // Qt prints a warning when a timer is stopped or destroyed from a thread other than its
        // own. Turning such warnings into failures is how the test notices it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("[Tt]imer")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("another thread")));
        // A minute, so the timer is certainly still pending when the shutdown begins and cannot
        // have committed the row itself.
        const int wait = std::exchange(ImDb::heldCommitMs, 60'000);
        ImDb::holdBatches({ ImDb::insertBatchInto("message_list", { "uuid" }, { { "kept" } }) });
        // True is expected, so the shutdown must have finished within its ten seconds.
        QVERIFY(ImDb::shutdown(std::chrono::seconds(10)));
        ImDb::heldCommitMs = wait;
        // Opening works again after a shutdown, and reading the row back from the file shows that
        // it was committed.
        openAs("shutdown");
        QCOMPARE(rowsText(await(ImDb::getData("message_list")), "uuid"), QStringLiteral("kept"));
    }

    // Rows held while no file is open are written nowhere: the burst's commit says so, once.
    void heldWritesWithoutAnOpenFileAreNotReportedStored()
    {
        openAs("closing");
        await(ImDb::remove());
        // holdBatches() gives no answer of its own, so the loss can only be reported by the commit
        // that follows.
        ImDb::holdBatches({ ImDb::insertBatchInto("message_list", { "uuid" }, { { "lost" } }) });
        try {
            await(ImDb::commitHeld());
            QFAIL("held rows of no open file were reported as stored");
        } catch (const DbError &e) {
            QCOMPARE(e.code(), SQLITE_CANTOPEN);
        }
        // The second commit returns without an error: a loss is reported once and then forgotten.
        await(ImDb::commitHeld());
        // The same through the burst's last write.
        ImDb::holdBatches({ ImDb::insertBatchInto("message_list", { "uuid" }, { { "lost" } }) });
        // Even an empty list ends the burst, so it must report the rows lost before it.
        QVERIFY_THROWS_EXCEPTION(DbError, await(ImDb::writeBatches({})));
        QVERIFY(await(ImDb::writeBatches({})).isEmpty());
    }

    void singleWrites()
    {
        openAs("single");
        const auto first
            = await(ImDb::insert("chat_list", { { "uuid", "_a" }, { "is_top", true } }));
        const auto second
            = await(ImDb::insert("chat_list", { { "uuid", "_b" }, { "title", QVariant() } }));
        // Each insert returns the id of its row, and the ids rise.
        QVERIFY(first && second && *second > *first);
        QCOMPARE(await(ImDb::update(
                     "chat_list", { { "count", 4 }, { "remind", false } }, "uuid = ?", { "_b" })),
            std::optional<qint64>(1));
        // No match gives 0, which differs from the empty optional that stands for no open file.
        QCOMPARE(await(ImDb::update("chat_list", { { "count", 1 } }, "uuid = ?", { "nobody" })),
            std::optional<qint64>(0));
        const DbRows rows = await(ImDb::getData("chat_list",
            { .columns = { "uuid", "is_top", "title", "count" }, .orderBy = "id DESC" }));
        QCOMPARE(rows.size(), 2);
        // The whole row is compared: only the four columns asked for, the default 0 for is_top,
        // and a NULL title as an invalid QVariant.
        QCOMPARE(rows[0],
            (DbRow { { "uuid", "_b" }, { "is_top", qlonglong(0) }, { "title", QVariant() },
                { "count", qlonglong(4) } }));
        QCOMPARE(rows[1].value("is_top"), QVariant(qlonglong(1))); // flags are stored as 1 and 0
        // A single insert throws on a duplicate, where a batch would note it in the row's result.
        QVERIFY_THROWS_EXCEPTION(DbError, await(ImDb::insert("chat_list", { { "uuid", "_a" } })));
        // Two rows are stored, so skipping one leaves one.
        QCOMPARE(await(ImDb::getData("chat_list", { .limit = 1, .offset = 1 })).size(), 1);
        QCOMPARE(await(ImDb::deleteWhere("chat_list", "uuid IN (?, ?)", { "_a", "_b" })),
            std::optional<qint64>(2));
    }

    void hostileColumnName_data()
    {
        QTest::addColumn<QString>("column");
        // Names cannot be bound as parameters and have to go into the SQL text, so anything but a
        // known column must be refused. This one would close the quoting and append a statement.
        QTest::newRow("injection") << "name`) VALUES ('x'); DROP TABLE contact; --";
        // Both are real columns, but together they are not the name of one.
        QTest::newRow("two columns") << "name, phone";
        QTest::newRow("quote") << "name\"";
        // Well formed, but no column of the table.
        QTest::newRow("unknown") << "nickname";
        QTest::newRow("empty") << "";
        QTest::newRow("expression") << "(SELECT 1)";
    }

    void hostileColumnName()
    {
        QFETCH(QString, column);
        openAs("hostile");
        // The file is shared by the rows of this test, so what the previous one left is cleared
        // first.
        await(ImDb::deleteWhere("contact"));
        QVERIFY(await(ImDb::insert("contact", { { "user_id", "keep" }, { "name", "Keep" } })));

        // Each way of writing with caller-given columns is tried in turn: insert, update, update
        // or insert, and a batch.
        QVERIFY_THROWS_EXCEPTION(
            DbError, await(ImDb::insert("contact", { { "user_id", "new" }, { column, "v" } })));
        QVERIFY_THROWS_EXCEPTION(DbError,
            await(ImDb::update("contact", { { column, "v" } }, "user_id = ?", { "keep" })));
        // No row has this user_id, so a write that got past the name check would take the insert
        // path.
        QVERIFY_THROWS_EXCEPTION(DbError,
            await(ImDb::updateOrInsert("contact", { { column, "v" } }, "user_id = ?", { "new" })));
        QVERIFY_THROWS_EXCEPTION(DbError,
            await(ImDb::insertRowsInto("contact", { "user_id", column }, { { "new", "v" } })));
        // The one row from before is unchanged, so none of the refused calls wrote anything first.
        const DbRows rows = await(ImDb::getData("contact"));
        QCOMPARE(rowsText(rows, "user_id"), "keep");
        QCOMPARE(rowsText(rows, "name"), "Keep");
    }

    void hostileTableName_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("injection") << "contact; DROP TABLE chat_list";
        QTest::newRow("backquote") << "contact` WHERE 1; --";
        QTest::newRow("unknown") << "users";
    }

    void hostileTableName()
    {
        QFETCH(QString, table);
        openAs("hostile");
        // Table names go into the SQL text as well, so reads and deletes are tried as well as
        // writes.
        QVERIFY_THROWS_EXCEPTION(DbError, await(ImDb::getData(table)));
        QVERIFY_THROWS_EXCEPTION(DbError, await(ImDb::insert(table, { { "user_id", "x" } })));
        QVERIFY_THROWS_EXCEPTION(DbError, await(ImDb::deleteWhere(table)));
        QVERIFY_THROWS_EXCEPTION(DbError, await(ImDb::deleteRowsIn(table, { { "x" } })));
        // Both tables named in the data rows must still be there.
        QCOMPARE(await(ImDb::query("SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' "
                                   "AND name IN ('chat_list', 'contact')"))
                     .value(0)
                     .value("n"),
            QVariant(qlonglong(2)));
    }

    void likeKeywordIsLiteral_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("names");
        // "%" matches anything in LIKE. Taken as a pattern it would find all six names; taken as
        // text it finds just the one that contains it.
        QTest::newRow("percent") << "%"
                                 << "100%";
        // "_" stands for any one character and would likewise match all the names if it were not
        // escaped.
        QTest::newRow("underscore") << "_"
                                    << "a_b";
        QTest::newRow("escape char") << "\\"
                                     << "back\\slash";
        // No name has a backslash followed by a percent sign. Escaping only one of the two
        // characters would find something else.
        QTest::newRow("escape then percent") << "\\%"
                                             << "";
        QTest::newRow("quote") << "'"
                               << "it's";
        // Three names contain a b, listed in the order they were inserted.
        QTest::newRow("plain") << "b"
                               << "a_b,axb,back\\slash";
    }

    void likeKeywordIsLiteral()
    {
        QFETCH(QString, keyword);
        QFETCH(QString, names);
        openAs("like");
        // The names are stored once and reused by the later data rows.
        if (await(ImDb::getData("contact")).isEmpty()) {
            for (const char *name : { "100%", "100 percent", "a_b", "axb", "back\\slash", "it's" })
                await(ImDb::insert("contact", { { "user_id", name }, { "name", name } }));
        }
        // The ESCAPE character in the clause has to be the one likeContains() puts before special
        // characters; the keyword itself is bound, so the quote in "'" needs no care.
        const DbRows rows = await(ImDb::getData("contact",
            { .where = "name LIKE ? ESCAPE '\\'",
                .whereArgs = { ImDb::likeContains(keyword) },
                .orderBy = "id" }));
        QCOMPARE(rowsText(rows, "name"), names);
    }
};

QTEST_GUILESS_MAIN(TestImDb)
#include "tst_im_db.moc"
