// The one SQLite connection of the local database; used only on the database thread.
#pragma once

#include "messaging/db/im_db.h"
#include "messaging/db/wal_checkpointer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

struct sqlite3_stmt;

class ImDbConnection {
public:
    enum class Kind { Insert, Change };

    ImDbConnection() = default;
    ImDbConnection(const ImDbConnection &) = delete;
    ImDbConnection &operator=(const ImDbConnection &) = delete;
    ~ImDbConnection();

    bool isOpen() const { return m_db != nullptr; }
    const QString &path() const { return m_path; }

    // Opens the file, creating or upgrading its schema; a no-op when it is open already.
    void open(const QString &path);
    void close();

    DbRows select(const QString &sql, const DbValues &args);
    // The same rows by position, with the column names once.
    DbTable selectTable(const QString &sql, const DbValues &args);
    // Runs one write; the new row id (Insert) or the rows changed (Change).
    qint64 execute(const QString &sql, const DbValues &args, Kind kind);
    // One statement per row in one transaction that goes on past a failing row.
    DbBatchResults batch(const QString &sql, const QList<DbValues> &rows, Kind kind);
    // Several such batches in one transaction, in order; one result list per batch. With `hold`
    // the transaction stays open for the next batches of a burst (one commit for many); without,
    // it commits, held writes included. Once held writes are lost, later held batches are skipped
    // and the next batches without `hold` (or commitHeld) throw that failure.
    QList<DbBatchResults> batches(const QList<DbBatch> &batches, bool hold = false);
    bool isHolding() const { return m_holding; }
    // Commits held writes; throws when they (or earlier held writes) could not be kept.
    void commitHeld();
    // Commits held writes before anything else writes; a failure is kept for the burst's owner.
    void settle();
    // Held writes that could not even be made (no file open): the burst's owner hears of it at
    // its commit, as of any other lost held write.
    void loseHeld(const DbError &why)
    {
        if (!m_heldFailure)
            m_heldFailure = why;
    }

    // The column names of a table; throws for a table that does not exist.
    const QStringList &columnsOf(const QString &table);
    // Throws unless every name is a column of the table.
    void checkColumns(const QString &table, const QStringList &columns);

    // The ids of the rows of `table` inserted, changed or deleted since `reader` last asked, or
    // nullopt when that is not known: its first question since the file opened, another reader
    // asked in between, a transaction was rolled back, or another connection wrote to the file.
    // Either way the record starts again from now.
    std::optional<QList<qint64>> takeChangedIds(const QString &table, quint64 reader);

    // Runs plain SQL without values (schema steps, transaction control); throws on failure.
    static void exec(sqlite3 *db, const char *sql);

    // Told, on the database thread, when a request has waited ImDb::lockNoticeMs for the lock of
    // another connection (true), and when a request that waited for it got through (false).
    void setLockWaitNotice(std::function<void(bool waiting)> notice)
    {
        m_lockNotice = std::move(notice);
    }
    // Before and after each request: a request that waited for the lock, or wrote, and succeeded
    // ends the notice.
    void requestStarts();
    void requestEnds(bool succeeded);

    // While it lives, statements of the connection stop with SQLITE_INTERRUPT once `stop` is set.
    class StopWhen {
    public:
        StopWhen(ImDbConnection &c, const std::atomic<bool> *stop);
        ~StopWhen();
        StopWhen(const StopWhen &) = delete;
        StopWhen &operator=(const StopWhen &) = delete;

    private:
        sqlite3 *m_db;
    };

private:
    // The rows of one batch inside a transaction that is already open.
    DbBatchResults runRows(const QString &sql, const QList<DbValues> &rows, Kind kind);
    template<typename F> auto inTransaction(F body) -> decltype(body());
    // Rolls back the transaction under way, when one is.
    void rollbackOpen();
    sqlite3_stmt *prepare(const QString &sql);
    // prepare for select and selectTable: settles held writes first when the statement writes.
    sqlite3_stmt *prepareRead(const QString &sql);
    void clearCache();
    [[noreturn]] void fail(int rc) const;
    // SQLite's busy handler: waits for the lock up to ImDb::busyTimeoutMs, telling of a long wait.
    static int onBusy(void *self, int count);

    sqlite3 *m_db = nullptr;
    QString m_path;
    // Prepared statements by SQL text, dropped oldest-first past the cap.
    QHash<QString, sqlite3_stmt *> m_statements;
    QStringList m_statementOrder;
    QHash<QString, QStringList> m_columns;
    bool m_holding = false;
    std::optional<DbError> m_heldFailure;
    // Moves on at every open and rollback: a change record older than it may miss rows.
    quint64 m_epoch = 0;
    // Per table with a change record: who read it last, at which epoch and data version.
    struct ChangeReader {
        quint64 reader = 0;
        quint64 epoch = 0;
        qint64 dataVersion = -1;
    };
    QHash<QString, ChangeReader> m_changeReaders;
    std::function<void(bool)> m_lockNotice;
    QElapsedTimer m_busySince;
    bool m_waitedForLock = false;
    bool m_lockNoticed = false;
    qint64 m_changesAtStart = 0;
    WalCheckpointer m_checkpointer;
};
