// Incoming messages through the messaging engine (batches of the batcher's size: duplicate check,
// summaries, authors, the five batched writes, alerts) against plain prepared statements writing
// the same rows in one transaction.
#include "foundation/local_storage.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/incoming_batch.h"
#include "messaging/incoming_notifications.h"
#include "messaging/message_batcher.h"
#include "support/budget.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int messageCount = 10000;

// Received messages as the socket hands them over: 40 chats, a quarter of them groups, the
// author as JSON text, increasing times.
const QList<QVariantMap> &incoming()
{
    static const QList<QVariantMap> list = [] {
        QList<QVariantMap> out;
        out.reserve(messageCount);
        const QDateTime start(QDate(2024, 5, 1), QTime(8, 0));
        for (int i = 0; i < messageCount; ++i) {
            const int chat = i % 40;
            const bool group = chat % 4 == 0;
            const QString sender = group ? QStringLiteral("member%1").arg(i % 7)
                                         : QStringLiteral("user%1").arg(chat);
            out.append({
                { "uuid",
                    QStringLiteral("5f2b9c1e-7d4a-4c8e-9a1b-%1").arg(i, 12, 10, QLatin1Char('0')) },
                { "user_id", group ? QString() : sender },
                { "group_id", group ? QStringLiteral("group%1").arg(chat) : QString() },
                { "send_user_id", sender },
                { "type", "text" },
                { "data",
                    QStringLiteral("message %1: see you at the station at half past six").arg(i) },
                { "time", start.addSecs(i).toString("yyyy-MM-dd HH:mm:ss") },
                { "user", QStringLiteral("{\"name\":\"%1\",\"avatar\":\"a.png\"}").arg(sender) },
                { "remind", true },
            });
        }
        return out;
    }();
    return list;
}

void run(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        co_await task;
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    if (!done)
        loop.exec();
}

QCoro::Task<> storeAll()
{
    const QList<QVariantMap> &all = incoming();
    const int size = MessageBatcher::defaultMaxBatch;
    for (qsizetype i = 0; i < all.size(); i += size)
        co_await ImMessageAction::saveIncomingMessages(all.mid(i, size));
}

QCoro::Task<> clearAll()
{
    for (const char *table : { "message_list", "chat_list", "chat_user", "group_chat_user" })
        co_await ImDb::deleteWhere(QString::fromLatin1(table));
    ImMessageAction::chatData().clear();
    ImMessageAction::storedAuthors().clear();
}

void signInAs(const QString &id)
{
    const QJsonObject record { { "user", QJsonObject { { "id", id } } } };
    LocalStorage::save(
        "info", QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
}

QString floorPath;

void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "[bench] %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void BM_EngineIncomingBatches(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        run(clearAll());
        state.ResumeTiming();
        run(storeAll());
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
}

// The rows the engine writes for the same messages, statement by statement, batch by batch.
struct FloorStep {
    int statement;
    DbValues values;
    // The first row of its statement's batch: the engine commits before it.
    bool startsBatch = false;
};

QList<FloorStep> &floorSteps()
{
    static QList<FloorStep> steps;
    return steps;
}

QStringList floorStatements()
{
    return { IncomingBatch::messageInsertSql(), IncomingBatch::chatUpsertSql(),
        IncomingBatch::chatUpdateSql(), IncomingBatch::memberInsertSql(),
        IncomingBatch::chatUserInsertSql() };
}

// Walks the batches as the engine does, keeping its summaries and authors between them.
void buildFloorSteps()
{
    const QList<QVariantMap> &all = incoming();
    const int size = MessageBatcher::defaultMaxBatch;
    QHash<QString, QVariantMap> known;
    QSet<QString> authors;
    for (qsizetype i = 0; i < all.size(); i += size) {
        const IncomingRows rows = IncomingBatch::build(
            all.mid(i, size), {}, {}, known, QStringLiteral("2024-05-01 09:00:00"), authors);
        const QList<DbValues> *parts[] = { &rows.messages, &rows.chatInserts, &rows.chatUpdates,
            &rows.members, &rows.chatUsers };
        for (int k = 0; k < 5; ++k) {
            for (qsizetype r = 0; r < parts[k]->size(); ++r)
                floorSteps().append({ k, parts[k]->at(r), r == 0 });
        }
        for (auto it = rows.summaries.cbegin(); it != rows.summaries.cend(); ++it)
            known.insert(it.key(), it.value());
        authors.unite(rows.authors);
    }
}

void bind(sqlite3_stmt *stmt, const DbValues &values)
{
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Bool:
            sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
            break;
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            sqlite3_bind_null(stmt, i + 1);
            break;
        default: {
            const QString text = v.toString();
            sqlite3_bind_text16(
                stmt, i + 1, text.constData(), int(text.size() * 2), SQLITE_TRANSIENT);
        }
        }
    }
}

// perBatch: commits where each of the engine's batches ends; otherwise once at the end.
void runFloor(benchmark::State &state, bool perBatch)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(
              QFile::encodeName(floorPath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
        db, "open");
    // The same settings as the store's own connection.
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db, "wal");
    check(sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr), db, "sync");
    QList<sqlite3_stmt *> statements;
    for (const QString &sql : floorStatements()) {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        check(sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, nullptr), db,
            "prepare");
        statements.append(stmt);
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (const char *clear : { "DELETE FROM message_list", "DELETE FROM chat_list",
                 "DELETE FROM chat_user", "DELETE FROM group_chat_user" })
            check(sqlite3_exec(db, clear, nullptr, nullptr, nullptr), db, "clear");
        state.ResumeTiming();
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
        for (const FloorStep &step : std::as_const(floorSteps())) {
            if (perBatch && step.startsBatch) {
                check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
                check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
            }
            sqlite3_stmt *stmt = statements.at(step.statement);
            bind(stmt, step.values);
            // Like the engine's batches, a row that breaks a key is skipped.
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
    for (sqlite3_stmt *stmt : statements)
        sqlite3_finalize(stmt);
    sqlite3_close(db);
}

BENCHMARK(BM_EngineIncomingBatches)->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_PlainPreparedSameRows(benchmark::State &state)
{
    runFloor(state, false);
}

void BM_PlainPreparedSameRowsPerBatch(benchmark::State &state)
{
    runFloor(state, true);
}

BENCHMARK(BM_PlainPreparedSameRows)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPreparedSameRowsPerBatch)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    ImDb::useDirectory(dir.path());
    // No tray or sound in a benchmark: the alerts go nowhere.
    auto &sinks = IncomingNotifications::sinks();
    sinks.flickerTray = [] {};
    sinks.playMessage = [] {};
    sinks.shortVibrate = [] {};
    sinks.handToBanner = [](const QVariantMap &, const QVariantMap &) {};
    signInAs(QStringLiteral("floor"));
    run(ImDb::open());
    floorPath = ImDb::initDatabase();
    signInAs(QStringLiteral("figure"));
    run(ImDb::open());

    buildFloorSteps();
    Budget::rateAtLeast("10,000 incoming messages in batches of 50 through the messaging engine",
        "BM_EngineIncomingBatches", "BM_PlainPreparedSameRows", 0.5);
    // The same, against a floor that commits where the engine's batches must (each of the five
    // writes of a batch in its own transaction): what the engine adds on top of SQLite.
    Budget::rateAtLeast("the engine against the same rows committed batch by batch",
        "BM_EngineIncomingBatches", "BM_PlainPreparedSameRowsPerBatch", 0.5);
    return Budget::runAll(argc, argv);
}
