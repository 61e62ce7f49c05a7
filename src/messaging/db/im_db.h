// The signed-in user's local database: one SQLite file per user, served by one worker thread.
#pragma once

#include "messaging/db/db_error.h"
#include "messaging/db/sql_text.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

struct sqlite3;
class ImDbConnection;

// A row read back: column name (or alias) to value; integers as qlonglong, text as QString,
// NULL as a null QVariant.
using DbRow = QVariantMap;
using DbRows = QList<QVariantMap>;
// The bound values of one statement, in the order of its "?".
using DbValues = QVariantList;
// Set by the asker when the answer of a read is no longer wanted.
using DbStop = std::shared_ptr<const std::atomic<bool>>;

// The bound values of a statement from its arguments. Braced lists must stay out of co_await
// expressions (g++ 12 destroys their temporaries twice), so statement values are built here.
template<typename... T> DbValues dbArgs(const T &...v)
{
    DbValues l;
    l.reserve(sizeof...(v));
    (l.append(QVariant::fromValue(v)), ...);
    return l;
}

inline void dbFieldsInsert(DbRow &) { }

template<typename V, typename... R>
void dbFieldsInsert(DbRow &row, const char *column, const V &value, const R &...rest)
{
    row.insert(QLatin1String(column), QVariant::fromValue(value));
    dbFieldsInsert(row, rest...);
}

// A column map from column, value pairs; for the same reason as dbArgs.
template<typename... T> DbRow dbFields(const T &...pairs)
{
    DbRow row;
    dbFieldsInsert(row, pairs...);
    return row;
}

// Copies into `row` each of `keys` that `from` holds: a save writes only the fields it was given.
template<typename Keys> void dbCopyPresent(DbRow &row, const QVariantMap &from, const Keys &keys)
{
    for (const char *key : keys) {
        const QString k = QLatin1String(key);
        if (from.contains(k))
            row.insert(k, from.value(k));
    }
}

// Each row as `shape(row)` makes it, in the rows' order.
template<typename Shape> DbRows dbMapEach(const DbRows &rows, Shape shape)
{
    DbRows out;
    out.reserve(rows.size());
    for (const DbRow &row : rows)
        out.append(shape(row));
    return out;
}

// Each row cut to `keys`, in that order; a key a row lacks comes as a null value.
inline DbRows dbPickEach(const DbRows &rows, std::initializer_list<const char *> keys)
{
    return dbMapEach(rows, [keys](const DbRow &row) {
        DbRow m;
        for (const char *key : keys)
            m.insert(QLatin1String(key), row.value(QLatin1String(key)));
        return m;
    });
}

// The outcome of one run of a batch statement.
struct DbBatchResult {
    bool ok = true;
    // The new row id of an insert (0 when nothing was inserted), or the rows changed.
    qint64 value = 0;
    // SQLite's message when the run failed.
    QString error;
};
using DbBatchResults = QList<DbBatchResult>;

// One statement of a write and its rows, made by ImDb's batch functions; the statement text is
// made (and its names checked) on the database thread.
struct DbBatch {
    std::function<QString(ImDbConnection &)> statement;
    QList<DbValues> rows;
    // Results carry the new row ids; otherwise the rows changed.
    bool insert = true;
};

// Rows by position: cheaper than maps where many rows are read and few keys are wanted.
struct DbTable {
    QStringList columns;
    QList<DbValues> rows;
};

// What ImDb::openAndReadChanged read: the rows read in full and, when only the rows written
// since the reader's last read were looked at (`sinceLast`), their ids; otherwise every row's id
// and digest.
struct DbChangedRows {
    bool sinceLast = false;
    QList<qint64> ids;
    DbTable digests;
    DbTable changed;
};

// What a getData reads. Columns, where and order are code constants; values are bound. The
// gateways take it as ModelQuery, where autoFormat passes the rows through their format; ImDb
// reads the rows as they are.
struct DbSelect {
    QList<SqlText> columns {}; // all columns when empty
    SqlText where {};
    DbValues whereArgs {};
    SqlText orderBy {};
    std::optional<qint64> limit {};
    std::optional<qint64> offset {};
    bool autoFormat = true;
};

// Every call is a request to the database thread, served one at a time in the order made; the
// caller awaits the answer on its own event loop. With no open database, reads give an empty
// list, single writes std::nullopt and batches an empty list. SQL errors are thrown as DbError.
// Table names and column names that arrive as map keys are checked against the schema and quoted.
class ImDb {
public:
    static constexpr int version = 14;

    // Opens the current user's file (creating or upgrading it) unless it is already open; a file
    // of another user that is open is closed first. A damaged file (not a database, malformed,
    // unreadable) is moved aside with a time stamp and a new one is made; a file that cannot be
    // made or opened otherwise throws DbError.
    static QCoro::Task<> open();
    // The name a damaged file was moved to since the last call, or an empty text.
    static QCoro::Task<QString> takeMovedAside();
    // The full path of the current user's database file.
    static QString initDatabase();
    // Deletes the current user's file; a connection on it is closed first.
    static QCoro::Task<> remove();

    static QCoro::Task<DbRows> query(SqlText sql, DbValues args = {});
    // The same, given up once `stop` is set: not run when it is set before its turn, interrupted
    // when it is set while it runs; either way it fails with SQLITE_INTERRUPT.
    static QCoro::Task<DbRows> query(SqlText sql, DbValues args, DbStop stop);
    // The same as query, the rows by position.
    static QCoro::Task<DbTable> queryTable(SqlText sql, DbValues args = {});
    static QCoro::Task<DbRows> getData(QString table, DbSelect select = {});
    // How the store would run that getData: the detail of each step of its query plan.
    static QCoro::Task<QStringList> queryPlan(QString table, DbSelect select);
    // The new row id.
    static QCoro::Task<std::optional<qint64>> insert(QString table, DbRow row);
    // The number of rows changed; an empty where changes every row.
    static QCoro::Task<std::optional<qint64>> update(
        QString table, DbRow values, SqlText where = {}, DbValues whereArgs = {});
    // The number of rows deleted; an empty where deletes every row.
    static QCoro::Task<std::optional<qint64>> deleteWhere(
        QString table, SqlText where = {}, DbValues whereArgs = {});
    // Updates the rows matching where; when none matches, inserts row plus insertExtra. Both
    // happen in one request, so no other write can slip in between. The rows changed, or the new
    // row id.
    static QCoro::Task<std::optional<qint64>> updateOrInsert(
        QString table, DbRow row, SqlText where, DbValues whereArgs, DbRow insertExtra = {});

    // Batches: the statement runs once per row in one transaction that goes on past a failing
    // row and commits what succeeded; one result per row. A transaction that SQLite rolls back by
    // itself (disk full, I/O error, out of memory) fails the whole batch with a DbError.
    static QCoro::Task<DbBatchResults> insertRows(SqlText statement, QList<DbValues> rows);
    static QCoro::Task<DbBatchResults> updateRows(SqlText statement, QList<DbValues> rows);
    static QCoro::Task<DbBatchResults> deleteRows(SqlText statement, QList<DbValues> rows);
    // The gateway forms: the statement is made from a checked table and checked columns.
    static QCoro::Task<DbBatchResults> insertRowsInto(
        QString table, QStringList columns, QList<DbValues> rows);
    // "UPDATE `table` SET " + assignments (which carries the WHERE part).
    static QCoro::Task<DbBatchResults> updateRowsIn(
        QString table, SqlText assignments, QList<DbValues> rows);
    // "DELETE FROM `table` WHERE uuid=?", one uuid per row.
    static QCoro::Task<DbBatchResults> deleteRowsIn(QString table, QList<DbValues> rows);

    // The same batches as values, to be written together.
    static DbBatch insertBatch(SqlText statement, QList<DbValues> rows);
    static DbBatch changeBatch(SqlText statement, QList<DbValues> rows);
    static DbBatch insertBatchInto(QString table, QStringList columns, QList<DbValues> rows);
    static DbBatch updateBatchIn(QString table, SqlText assignments, QList<DbValues> rows);
    // Several batches in one transaction, in order, each going on past a failing row; one result
    // list per batch. It commits the writes held before it too, and throws when those were lost.
    static QCoro::Task<QList<DbBatchResults>> writeBatches(QList<DbBatch> batches);
    // The same without waiting, left uncommitted for the next batches of a burst: a burst pays
    // one commit instead of one per batch. Later requests see the rows at once. The held writes
    // are committed by the next writeBatches or commitHeld, before any other write, when the file
    // closes, or at the latest heldCommitMs after they were made. When they could not be kept,
    // the next writeBatches or commitHeld throws, and none of them was kept.
    static void holdBatches(QList<DbBatch> batches);
    static QCoro::Task<> commitHeld();
    // The longest a held write waits for its commit.
    static inline int heldCommitMs = 200;

    // Requests the database thread has run since start (for tests).
    static inline std::atomic<quint64> requestsRun { 0 };

    // A request that meets the lock of another connection waits for it at most busyTimeoutMs,
    // then fails with SQLITE_BUSY. Read on the database thread.
    static inline std::atomic<int> busyTimeoutMs { 5000 };
    // After this long waiting, the lock listener hears of it.
    static inline std::atomic<int> lockNoticeMs { 1000 };
    // Called on the main thread: true once a request has waited lockNoticeMs for another
    // program's lock, false when a request got through after that. One owner; empty: not told.
    static void setLockListener(std::function<void(bool waiting)> listener);

    // Opens the current user's file as open() does, then runs the reads in order, in one request;
    // a future, so that a read asked early can be awaited later (or dropped).
    static QFuture<QList<DbRows>> startOpenAndQuery(QList<std::pair<SqlText, DbValues>> reads);
    // Opens the current user's file as open() does, then in the same request finds the rows of
    // `table` that `reader` (a number of its own) has not read as they are, and reads them with
    // `changed`, whose one "?" takes their ids as a JSON array. Those are the rows written since
    // the reader's last call when that is known (see ImDbConnection::takeChangedIds) and `known`
    // is not empty; otherwise `digests` (two columns: a row's id and a digest of its values) is
    // read and they are the rows whose id is not in `known` with that digest. A reader that
    // keeps the rows it read pays one thread hop and reads in full only what moved.
    static QCoro::Task<DbChangedRows> openAndReadChanged(QString table, quint64 reader,
        SqlText digests, QHash<qint64, qint64> known, SqlText changed);

    // The LIKE pattern "contains keyword" with %, _ and the escape character escaped; use it with
    // "LIKE ? ESCAPE '\'".
    static QString likeContains(const QString &keyword);
    // "INSERT INTO `table` (`a`,`b`) VALUES (?,?)"; the names must already be checked.
    static QString insertStatement(const QString &table, const QStringList &columns);
    // "im_user_<id>.db": only [A-Za-z0-9_-] of the id reaches the name, every other byte is
    // written as %XX; "_test_" stands for a missing id.
    static QString fileNameFor(const QString &userId);
    // The folder of the database files; tests and tools point it elsewhere (empty = the
    // platform's application data folder).
    static void useDirectory(const QString &dir);

    // Before the process ends: serves every request already queued, closes the connection and
    // stops the thread, waiting at most `timeout`. False when the thread did not finish in time.
    static bool shutdown(std::chrono::milliseconds timeout);

    // Schema steps of creation and upgrade; they run on the database thread.
    static void createTables(sqlite3 *db);
    static void upgrade(sqlite3 *db, int oldVersion, int newVersion);
    static void ensureIndexes(sqlite3 *db);
    static void backfillChatSummaries(sqlite3 *db);
};
