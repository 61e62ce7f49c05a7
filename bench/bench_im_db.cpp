// Storing a batch of incoming messages: ImDb::insertRows on its database thread against plain
// prepared inserts of the same rows in one transaction on the caller's thread.
#include "messaging/db/im_db.h"
#include "support/budget.h"
#include "support/event_wait.h"

#include "foundation/local_storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// Both benchmarks store this many rows per iteration, so their items per second compare directly.
// The budget title in main spells the number out as text and has to be changed along with it.
constexpr int rowCount = 10000;

// The eleven placeholders are filled by position, so the column order here and the value order in
// incomingRows() have to change together.
constexpr SqlText insertMessage
    = "INSERT INTO message_list (uuid,user_id,group_id,quote_id,send_user_id,content,msg_type,"
      "action,status,time,created_at) VALUES (?,?,?,?,?,?,?,?,?,?,?)";

// Incoming rows as a batch of the messaging engine carries them: 40 chats, a quarter of them
// groups, short texts, increasing times.
const QList<DbValues> &incomingRows()
{
    // Built once, on the first call. Both benchmarks make that call before their timed loop, so
    // building the strings is not measured, and both store the very same list.
    static const QList<DbValues> rows = [] {
        QList<DbValues> list;
        list.reserve(rowCount);
        const QString none = QStringLiteral("");
        const QDateTime start(QDate(2024, 5, 1), QTime(8, 0));
        for (int i = 0; i < rowCount; ++i) {
            const int chat = i % 40;
            // Chats 0, 4, up to 36 are groups, 10 of the 40. Row 44 is chat 4, so it goes to
            // group4 from member2 (44 % 7) with an empty user_id; row 45 is chat 5 and goes to
            // user5 with an empty group_id.
            const bool group = chat % 4 == 0;
            const QString peer = QStringLiteral("user%1").arg(chat);
            const QString time = start.addSecs(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // The status 2 is the only int; the other ten values are strings. The plain benchmark
            // binds by that distinction, so a value of a third type needs a branch there as well.
            list.append(DbValues {
                QStringLiteral("5f2b9c1e-7d4a-4c8e-9a1b-%1").arg(i, 12, 10, QLatin1Char('0')),
                group ? none : peer, group ? QStringLiteral("group%1").arg(chat) : none, none,
                group ? QStringLiteral("member%1").arg(i % 7) : peer,
                QStringLiteral("message %1: see you at the station at half past six, bring the "
                               "tickets")
                    .arg(i),
                QStringLiteral("text"), QStringLiteral("receive"), 2, time, time });
        }
        return list;
    }();
    return rows;
}

// Saves {"user":{"id":...}} as the "info" record. Callers do this before ImDb::open(), once for
// each of the two ids.
void signInAs(const QString &id)
{
    const QJsonObject record { { QStringLiteral("user"),
        QJsonObject { { QStringLiteral("id"), id } } } };
    LocalStorage::save(QStringLiteral("info"),
        QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
}

// Set in main before the benchmarks run; the plain benchmark opens this file by itself.
QString floorPath;

// SQLITE_DONE counts as success because that is what sqlite3_step returns for a finished INSERT.
// Any other code prints SQLite's message and ends the process, since a partly failed floor would
// give a meaningless rate.
void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "[bench] %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void BM_ImDbInsertRows(benchmark::State &state)
{
    signInAs(QStringLiteral("figure"));
    Bench::await(ImDb::open());
    const QList<DbValues> &rows = incomingRows();
    for (auto _ : state) {
        // Each iteration stores the same uuids, so the table is emptied first, with the clock
        // stopped.
        state.PauseTiming();
        Bench::await(ImDb::deleteWhere(QStringLiteral("message_list")));
        state.ResumeTiming();
        const DbBatchResults results = Bench::await(ImDb::insertRows(insertMessage, rows));
        benchmark::DoNotOptimize(results.size());
        // The sizes are compared first, so last() is reached only with a non-empty result list.
        if (results.size() != rows.size() || !results.last().ok)
            state.SkipWithError("rows were not stored");
    }
    state.SetItemsProcessed(state.iterations() * rows.size());
}

void BM_PlainPreparedInserts(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error here, not a new database without
    // tables.
    check(sqlite3_open_v2(
              QFile::encodeName(floorPath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
        db, "open");
    // The same settings as the store's own connection.
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db, "wal");
    check(sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr), db, "sync");
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = insertMessage.toString().toUtf8();
    check(sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr), db, "prepare");
    const QList<DbValues> &rows = incomingRows();
    for (auto _ : state) {
        state.PauseTiming();
        check(sqlite3_exec(db, "DELETE FROM message_list", nullptr, nullptr, nullptr), db, "clear");
        state.ResumeTiming();
        // One explicit transaction for all rows; otherwise SQLite would commit after every insert.
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
        for (const DbValues &row : rows) {
            for (int i = 0; i < row.size(); ++i) {
                const QVariant &v = row.at(i);
                if (v.typeId() == QMetaType::Int) {
                    // SQLite numbers parameters from 1, the row's values from 0.
                    sqlite3_bind_int64(stmt, i + 1, v.toInt());
                } else {
                    const QString &s = *static_cast<const QString *>(v.constData());
                    // The length is in bytes, two per UTF-16 unit. SQLITE_STATIC makes SQLite keep
                    // the pointer without copying, which holds because the rows are static and
                    // outlive the statement.
                    sqlite3_bind_text16(
                        stmt, i + 1, s.constData(), int(s.size() * 2), SQLITE_STATIC);
                }
            }
            check(sqlite3_step(stmt), db, "insert");
            // A stepped statement must be reset before it can be bound again. Old bindings survive
            // the reset, but each row overwrites all eleven.
            sqlite3_reset(stmt);
        }
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    }
    state.SetItemsProcessed(state.iterations() * rows.size());
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// Wall time, because the inserts run on the database thread and the caller's CPU time would miss
// them.
BENCHMARK(BM_ImDbInsertRows)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPreparedInserts)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    ImDb::useDirectory(dir.path());
    // The floor writes into a file of the same schema, made by the store and then let go.
    signInAs(QStringLiteral("floor"));
    Bench::await(ImDb::open());
    floorPath = ImDb::initDatabase();
    signInAs(QStringLiteral("figure"));
    Bench::await(ImDb::open());

    // The benchmarks are looked up by name, so these strings must follow any renaming of the
    // functions.
    Budget::rateAtLeast("10,000 incoming message rows through ImDb::insertRows",
        "BM_ImDbInsertRows", "BM_PlainPreparedInserts", 0.5);
    return Budget::runAll(argc, argv);
}
