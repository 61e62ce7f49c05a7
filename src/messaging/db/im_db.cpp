/*
 * Runs each database request on one lazily started worker thread and hands the answer back to the
 * caller as a future or coroutine task. A public call takes its path, arguments and, for an open
 * or a removal, its ticket on the calling thread. It then queues a job through submit, which
 * brackets the job on the connection and passes on its result or exception. Held batches are the
 * exception: they are posted without a future, and their failure surfaces at a later commit. The
 * open tickets must be taken before the job is queued, because their order stands for the order of
 * the queue.
 */
#include "messaging/db/im_db.h"

#include "foundation/user_action.h"
#include "messaging/db/im_db_connection.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace {

// The database thread: its one connection is touched only by the requests it runs, one at a
// time, in the order they were made.
struct Worker {
    QThread thread;
    QObject *context = nullptr; // lives on the thread; requests are posted to it
    ImDbConnection connection;
    QTimer *heldTimer = nullptr; // made on the thread at the first held write
    // Where the last damaged file was moved, until the sign-in reports it.
    QString movedAside;
};

// A pointer rather than a static object, so that stopWorker can empty the slot and a later request
// can start a new worker.
Worker *&workerSlot()
{
    static Worker *w = nullptr;
    return w;
}

// Which file the connection holds, as the callers see it: an open of that file again, with no
// request queued since that may open another one or close it, needs no trip to the database
// thread. Requests that open or close take a ticket when they are made; only the newest one's
// open counts.
struct OpenState {
    // Needed because tickets are handed out where requests are made while noteOpened runs on the
    // database thread.
    std::mutex lock;
    QString path; // empty: not known to be open
    quint64 ticket = 0; // of the request that opened it
    quint64 latest = 0; // the newest ticket handed out
};

OpenState &openState()
{
    static OpenState s;
    return s;
}

// True only while no newer ticket has been handed out. If file A was opened with ticket 3 and a
// removal then took ticket 4, A no longer counts as open, even before the removal has run.
bool isOpenAlready(const QString &path)
{
    OpenState &s = openState();
    const std::lock_guard guard(s.lock);
    return !s.path.isEmpty() && s.path == path && s.ticket == s.latest;
}

// A request that opens `path` (empty: one that closes the file) is being made.
quint64 takeOpenTicket(const QString &path)
{
    OpenState &s = openState();
    const std::lock_guard guard(s.lock);
    if (!path.isEmpty() && s.path == path && s.ticket == s.latest)
        return s.latest; // it changes nothing
    // Raising the number at once makes isOpenAlready false for every path until the request with
    // this ticket has opened its file.
    return ++s.latest;
}

// On the database thread, after a request opened `path`.
void noteOpened(const QString &path, quint64 ticket)
{
    OpenState &s = openState();
    const std::lock_guard guard(s.lock);
    // With opens of A (ticket 1) and B (ticket 2) both queued, A's finish is ignored because 2 is
    // the latest, so a caller is never told that A is open while B is about to replace it.
    if (ticket == s.latest) {
        s.path = path;
        s.ticket = ticket;
    }
}

// Lets open() stay a plain function and still return a finished task when there is nothing to do.
QCoro::Task<> alreadyDone()
{
    co_return;
}

bool stopWorker(QDeadlineTimer deadline)
{
    // Emptying the slot first makes a second call return true at once, and a request made after
    // this point starts a fresh worker instead of posting to the one that is ending.
    Worker *w = std::exchange(workerSlot(), nullptr);
    if (!w)
        return true;
    // An empty path always takes a new ticket, so the file stops counting as open before the close
    // has run.
    takeOpenTicket(QString());
    // Runs after every request already queued. The held-commit timer goes on its own thread:
    // a timer is stopped only by the thread it runs on.
    QMetaObject::invokeMethod(w->context, [w] {
        w->connection.close();
        delete std::exchange(w->heldTimer, nullptr);
        // Ends the thread's event loop, which is what the wait below is waiting for.
        QThread::currentThread()->quit();
    });
    if (!w->thread.wait(deadline))
        return false; // still busy: left running, the process is ending anyway
    // Only reached once the thread has finished, so no job can still be using the context or the
    // connection.
    delete w->context;
    delete w;
    return true;
}

// qAddPostRoutine takes a function without arguments; this one waits without a limit.
void stopWorker()
{
    stopWorker(QDeadlineTimer(QDeadlineTimer::Forever));
}

// Read on the application's thread when a notice is delivered and guarded by no lock, so it has to
// be set on that thread too.
std::function<void(bool)> &lockListener()
{
    static std::function<void(bool)> l;
    return l;
}

Worker &worker()
{
    Worker *&w = workerSlot();
    if (!w) {
        w = new Worker;
        w->connection.setLockWaitNotice([](bool waiting) {
            // Without an application object there is no event loop to deliver to, and the notice
            // is dropped.
            if (QCoreApplication *app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    app,
                    [waiting] {
                        // Looked up at delivery and not when the notice was posted, so a listener
                        // removed in between is not called.
                        if (lockListener())
                            lockListener()(waiting);
                    },
                    Qt::QueuedConnection);
            }
        });
        w->thread.setObjectName(QStringLiteral("im_db"));
        // Made without a parent, since an object with one cannot be moved to another thread.
        // Functors posted to it run on the thread it lives on, and those posted before the event
        // loop is up wait for it.
        w->context = new QObject;
        w->context->moveToThread(&w->thread);
        w->thread.start();
        // Outlives the worker: one started after a shutdown must not register the exit routine a
        // second time.
        static bool registered = false;
        if (!registered) {
            qAddPostRoutine(stopWorker);
            registered = true;
        }
    }
    return *w;
}

// Queues one request on the database thread; the future carries its result or its exception.
template<typename F> auto submit(F job) -> QFuture<std::invoke_result_t<F &, ImDbConnection &>>
{
    using T = std::invoke_result_t<F &, ImDbConnection &>;
    Worker &w = worker();
    // A QPromise can only be moved, so it is shared to let the posted functor be copied. Nothing
    // here looks at cancellation: a request runs even when its future was dropped.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        w.context,
        [&connection = w.connection, promise, job = std::move(job)]() mutable {
            connection.requestStarts();
            try {
                // The job must return a value, which is why jobs with nothing to tell return true
                // and are awaited through awaitDone.
                promise->addResult(job(connection));
                connection.requestEnds(true);
            } catch (...) {
                // Any exception ends up here, so none escapes into the thread's event loop; the
                // connection is told of the failure before the waiting caller is.
                connection.requestEnds(false);
                promise->setException(std::current_exception());
            }
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}

// The coroutine side of a request. The request itself is made in a plain function: g++ 12
// mishandles lambda captures that live in a coroutine frame.
template<typename T> QCoro::Task<T> awaitResult(QFuture<T> future)
{
    // The future is a by-value parameter and so lives in the coroutine frame. The request was
    // queued before this coroutine began, so it runs whether or not the task is awaited.
    co_return co_await future;
}

// Drops the placeholder value; the await is still what brings an exception of the job to the
// caller.
QCoro::Task<> awaitDone(QFuture<bool> future)
{
    co_await future;
}

QCoro::Task<DbBatchResults> noResults()
{
    co_return DbBatchResults();
}

QString &directoryOverride()
{
    static QString dir;
    return dir;
}

// Doubling an inner backtick keeps it part of the name: a`b becomes `a``b`.
QString quoted(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('`'), QStringLiteral("``"));
    return QLatin1Char('`') + q + QLatin1Char('`');
}

// The signed-in user's id: the session's user info, texts as they are and whole numbers without
// a fraction.
QString currentUserId()
{
    const QVariant id = UserAction::info().value(QStringLiteral("id"));
    // The id ends up in the file name, so a number must give the same text each time: 42.0 becomes
    // "42", while 42.5 fails the whole-number test and goes through toString below.
    if (id.typeId() == QMetaType::Double) {
        const double d = id.toDouble();
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
    }
    // A missing id gives an empty text, for which fileNameFor has a name of its own.
    return id.isNull() ? QString() : id.toString();
}

// Builds the text and fills `args` in the order of its "?": first those of the where part, then
// limit, then offset. Only the table is quoted; the other parts are inserted as the code constants
// they are.
QString selectStatement(const QString &table, const DbSelect &s, DbValues &args)
{
    QString sql = QStringLiteral("SELECT ");
    if (s.columns.isEmpty()) {
        sql += QLatin1Char('*');
    } else {
        for (qsizetype i = 0; i < s.columns.size(); ++i) {
            if (i)
                sql += QLatin1Char(',');
            sql += s.columns.at(i).toString();
        }
    }
    sql += QStringLiteral(" FROM ") + quoted(table);
    args = s.whereArgs;
    if (!s.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + s.where.toString();
    if (!s.orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + s.orderBy.toString();
    // SQLite accepts OFFSET only after a LIMIT, and a negative limit means no limit. An offset of
    // 20 alone thus gives "LIMIT ? OFFSET ?" with -1 and 20.
    if (s.limit || s.offset) {
        sql += QStringLiteral(" LIMIT ?");
        args.append(qlonglong(s.limit.value_or(-1)));
        if (s.offset) {
            sql += QStringLiteral(" OFFSET ?");
            args.append(qlonglong(*s.offset));
        }
    }
    return sql;
}

QCoro::Task<DbBatchResults> runBatch(DbBatch batch)
{
    // Without rows there is no trip to the database thread, so the batch's table and column names
    // are not checked either.
    if (batch.rows.isEmpty())
        return noResults();
    return awaitResult(submit([batch = std::move(batch)](ImDbConnection &c) {
        if (!c.isOpen())
            return DbBatchResults();
        // The statement text is made here because checking its names needs the connection.
        return c.batch(batch.statement(c), batch.rows,
            batch.insert ? ImDbConnection::Kind::Insert : ImDbConnection::Kind::Change);
    }));
}

} // namespace

void ImDb::setLockListener(std::function<void(bool waiting)> listener)
{
    lockListener() = std::move(listener);
}

bool ImDb::shutdown(std::chrono::milliseconds timeout)
{
    return stopWorker(QDeadlineTimer(timeout));
}

void ImDb::useDirectory(const QString &dir)
{
    directoryOverride() = dir;
}

// Works on the UTF-8 bytes, so "a.b" gives "im_user_a%2Eb.db" and a two-byte letter gives two %XX
// groups.
QString ImDb::fileNameFor(const QString &userId)
{
    QString name = QStringLiteral("im_user_");
    if (userId.isEmpty()) {
        name += QStringLiteral("_test_");
    } else {
        const QByteArray bytes = userId.toUtf8();
        for (const char ch : bytes) {
            // A plain char may be signed; without the cast, bytes from 0x80 up would be negative
            // and come out as wrong hex digits.
            const auto b = static_cast<unsigned char>(ch);
            const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')
                || (b >= '0' && b <= '9') || b == '_' || b == '-';
            if (plain)
                name += QLatin1Char(char(b));
            else
                name += QStringLiteral("%%1").arg(uint(b), 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return name + QStringLiteral(".db");
}

// Only works out the path; it neither creates nor opens anything. The requests call it when they
// are made, so each keeps the user signed in at that moment even if another signs in before its
// turn.
QString ImDb::initDatabase()
{
    QString dir = directoryOverride();
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(dir).filePath(fileNameFor(currentUserId()));
}

// "50%_" becomes "%50\%\_%". An empty keyword gives "%%", which matches every text that is not
// NULL.
QString ImDb::likeContains(const QString &keyword)
{
    QString escaped;
    escaped.reserve(keyword.size() + 2);
    escaped += QLatin1Char('%');
    for (const QChar ch : keyword) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += ch;
    }
    escaped += QLatin1Char('%');
    return escaped;
}

// The values must be bound in the order of `columns`. The three parts are filled in by one arg
// call, so a "%1" inside a name is not taken for a placeholder.
QString ImDb::insertStatement(const QString &table, const QStringList &columns)
{
    QString names;
    QString marks;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i) {
            names += QLatin1Char(',');
            marks += QLatin1Char(',');
        }
        names += quoted(columns.at(i));
        marks += QLatin1Char('?');
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(quoted(table), names, marks);
}

namespace {

// Errors such as a lock or a full disk do not count, so a file that may be sound stays where it
// is. A file that does not exist is not damage either.
bool isDamage(const DbError &e, const QString &path)
{
    if (e.code() == SQLITE_CORRUPT || e.code() == SQLITE_NOTADB)
        return true;
    // A file that is there but cannot be read is no use either; it is kept all the same.
    const QFileInfo file(path);
    return file.isFile() && !file.isReadable();
}

// Moves the file and its journals aside under one time stamp; the new name of the file.
QString moveAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".damaged-") + stamp;
    // A second damaged file within the same second gets "-2", the next "-3", so an earlier kept
    // copy is not overwritten.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    // The write-ahead log may hold committed pages that the main file lacks, so it has to travel
    // with it. Left behind, it would lie beside the new file under the name SQLite looks for. The
    // suffix goes after the new name so that the set still belongs together.
    for (const char *suffix : { "", "-wal", "-shm", "-journal" }) {
        QFile file(path + QLatin1String(suffix));
        if (file.exists() && !file.rename(target + QLatin1String(suffix)))
            throw DbError(SQLITE_CANTOPEN,
                QStringLiteral("cannot move the damaged file %1 aside: %2")
                    .arg(file.fileName(), file.errorString()));
    }
    return target;
}

// Opens the file; a damaged one is moved aside and a new one made in its place, which the
// conversation and history sync fill again.
void openOrReplace(ImDbConnection &c, const QString &path)
{
    try {
        c.open(path);
        return;
    } catch (const DbError &e) {
        // Rethrown untouched, so the caller sees the real reason and the file is not replaced.
        if (!isDamage(e, path))
            throw;
        qWarning("[im_db] %s is damaged (%s); it is moved aside and made anew", qPrintable(path),
            e.what());
    }
    worker().movedAside = moveAside(path);
    qWarning("[im_db] the damaged file is kept as %s", qPrintable(worker().movedAside));
    // Tried once more and outside the try: a second failure goes to the caller instead of moving
    // files aside again.
    c.open(path);
}

} // namespace

QCoro::Task<> ImDb::open()
{
    const QString path = initDatabase();
    if (isOpenAlready(path))
        return alreadyDone();
    // The ticket is taken while the lambda is built, before the job is queued, so a request made
    // later always has a newer or equal one.
    return awaitDone(submit([path, ticket = takeOpenTicket(path)](ImDbConnection &c) {
        openOrReplace(c, path);
        // Skipped when the open throws, so a failed open is tried again by the next call.
        noteOpened(path, ticket);
        return true;
    }));
}

// Goes through the queue, so it sees the outcome of the opens requested before it. Reading empties
// the text: a second call returns nothing new.
QCoro::Task<QString> ImDb::takeMovedAside()
{
    return awaitResult(
        submit([](ImDbConnection &) { return std::exchange(worker().movedAside, QString()); }));
}

QCoro::Task<> ImDb::remove()
{
    // Taken before queueing, so an open() called right after this one does not believe the file is
    // still there but queues a request that makes it again.
    takeOpenTicket(QString());
    return awaitDone(submit([path = initDatabase()](ImDbConnection &c) {
        // The connection may hold another user's file by now; that one stays open.
        if (c.path() == path)
            c.close();
        // The journals go too, or SQLite could find an old one beside a new file of the same name.
        // Files that do not exist are passed over.
        for (const char *suffix : { "", "-wal", "-shm", "-journal" }) {
            QFile file(path + QLatin1String(suffix));
            if (file.exists() && !file.remove())
                throw DbError(SQLITE_CANTOPEN,
                    QStringLiteral("cannot delete %1: %2")
                        .arg(file.fileName(), file.errorString()));
        }
        return true;
    }));
}

QCoro::Task<DbRows> ImDb::query(SqlText sql, DbValues args)
{
    return awaitResult(submit([sql = sql.toString(), args = std::move(args)](ImDbConnection &c) {
        if (!c.isOpen())
            return DbRows();
        return c.select(sql, args);
    }));
}

QCoro::Task<DbRows> ImDb::query(SqlText sql, DbValues args, DbStop stop)
{
    return awaitResult(submit(
        [sql = sql.toString(), args = std::move(args), stop = std::move(stop)](ImDbConnection &c) {
            // Checked before the open test, so an unwanted read fails with SQLITE_INTERRUPT even
            // when no file is open.
            if (stop && stop->load())
                throw DbError(SQLITE_INTERRUPT, QStringLiteral("no longer wanted"));
            if (!c.isOpen())
                return DbRows();
            // Must live until the select returns, hence a named local. It gets a bare pointer; the
            // shared pointer captured by the job keeps the flag alive meanwhile.
            const ImDbConnection::StopWhen watch(c, stop.get());
            return c.select(sql, args);
        }));
}

QCoro::Task<DbTable> ImDb::queryTable(SqlText sql, DbValues args)
{
    return awaitResult(submit([sql = sql.toString(), args = std::move(args)](ImDbConnection &c) {
        if (!c.isOpen())
            return DbTable();
        return c.selectTable(sql, args);
    }));
}

QCoro::Task<DbRows> ImDb::getData(QString table, DbSelect select)
{
    return awaitResult(
        submit([table = std::move(table), select = std::move(select)](ImDbConnection &c) {
            if (!c.isOpen())
                return DbRows();
            // Called for its check of the table name; the columns it returns are not needed.
            c.columnsOf(table);
            DbValues args;
            const QString sql = selectStatement(table, select, args);
            return c.select(sql, args);
        }));
}

// Uses the same statement builder as getData, so the plan is that of the real read. EXPLAIN QUERY
// PLAN describes the steps without running the query.
QCoro::Task<QStringList> ImDb::queryPlan(QString table, DbSelect select)
{
    return awaitResult(
        submit([table = std::move(table), select = std::move(select)](ImDbConnection &c) {
            QStringList steps;
            if (!c.isOpen())
                return steps;
            DbValues args;
            const QString sql = selectStatement(table, select, args);
            for (const DbRow &row : c.select(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, args))
                steps << row.value(QStringLiteral("detail")).toString();
            return steps;
        }));
}

QCoro::Task<std::optional<qint64>> ImDb::insert(QString table, DbRow row)
{
    return awaitResult(submit([table = std::move(table), row = std::move(row)](
                                  ImDbConnection &c) -> std::optional<qint64> {
        if (!c.isOpen())
            return std::nullopt;
        // A map returns its keys and its values in the same key order, so the column names here
        // match row.values() below.
        const QStringList columns = row.keys();
        c.checkColumns(table, columns);
        // SQLite does not accept an empty column list; DEFAULT VALUES is its form for a row with
        // nothing given.
        if (columns.isEmpty())
            return c.execute(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(table)), {},
                ImDbConnection::Kind::Insert);
        return c.execute(
            insertStatement(table, columns), row.values(), ImDbConnection::Kind::Insert);
    }));
}

namespace {
// Shared by update and updateOrInsert. Values {a: 1, b: 2} with where "id=?" and argument 7 give
// "UPDATE `t` SET `a`=?,`b`=? WHERE id=?" bound to 1, 2, 7.
std::optional<qint64> runUpdate(ImDbConnection &c, const QString &table, const DbRow &values,
    const SqlText &where, const DbValues &whereArgs)
{
    // An empty SET list would be a syntax error; this names the cause instead.
    if (values.isEmpty())
        throw DbError(SQLITE_MISUSE, QStringLiteral("update of %1 without columns").arg(table));
    c.checkColumns(table, values.keys());
    QString sql = QStringLiteral("UPDATE %1 SET ").arg(quoted(table));
    DbValues args;
    bool first = true;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!first)
            sql += QLatin1Char(',');
        first = false;
        sql += quoted(it.key()) + QStringLiteral("=?");
        args.append(it.value());
    }
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.toString();
    // Must come after the new values, as the "?" of the where part follow those of the SET part.
    args.append(whereArgs);
    return c.execute(sql, args, ImDbConnection::Kind::Change);
}
} // namespace

QCoro::Task<std::optional<qint64>> ImDb::update(
    QString table, DbRow values, SqlText where, DbValues whereArgs)
{
    return awaitResult(
        submit([table = std::move(table), values = std::move(values), where,
                   whereArgs = std::move(whereArgs)](ImDbConnection &c) -> std::optional<qint64> {
            if (!c.isOpen())
                return std::nullopt;
            return runUpdate(c, table, values, where, whereArgs);
        }));
}

QCoro::Task<std::optional<qint64>> ImDb::deleteWhere(
    QString table, SqlText where, DbValues whereArgs)
{
    return awaitResult(submit([table = std::move(table), where, whereArgs = std::move(whereArgs)](
                                  ImDbConnection &c) -> std::optional<qint64> {
        if (!c.isOpen())
            return std::nullopt;
        c.columnsOf(table);
        QString sql = QStringLiteral("DELETE FROM %1").arg(quoted(table));
        if (!where.isEmpty())
            sql += QStringLiteral(" WHERE ") + where.toString();
        return c.execute(sql, whereArgs, ImDbConnection::Kind::Change);
    }));
}

QCoro::Task<std::optional<qint64>> ImDb::updateOrInsert(
    QString table, DbRow row, SqlText where, DbValues whereArgs, DbRow insertExtra)
{
    return awaitResult(submit(
        [table = std::move(table), row = std::move(row), where, whereArgs = std::move(whereArgs),
            insertExtra = std::move(insertExtra)](ImDbConnection &c) -> std::optional<qint64> {
            if (!c.isOpen())
                return std::nullopt;
            c.columnsOf(table);
            // `where` must not be empty here, since the text puts it straight after WHERE. LIMIT 1
            // stops at the first match: only whether one exists matters.
            const QString exists = QStringLiteral("SELECT 1 FROM %1 WHERE %2 LIMIT 1")
                                       .arg(quoted(table), where.toString());
            // All matching rows are updated, not just the one found, so two matches return 2. An
            // empty `row` throws in runUpdate when something matches.
            if (!c.select(exists, whereArgs).isEmpty())
                return runUpdate(c, table, row, where, whereArgs);
            DbRow full = row;
            // Where both maps have a column, the value of insertExtra replaces that of `row`.
            full.insert(insertExtra);
            c.checkColumns(table, full.keys());
            return c.execute(
                insertStatement(table, full.keys()), full.values(), ImDbConnection::Kind::Insert);
        }));
}

DbBatch ImDb::insertBatch(SqlText statement, QList<DbValues> rows)
{
    // The text is fixed when the batch is made, so the connection handed in is not used.
    return { [sql = statement.toString()](ImDbConnection &) { return sql; }, std::move(rows),
        true };
}

DbBatch ImDb::changeBatch(SqlText statement, QList<DbValues> rows)
{
    return { [sql = statement.toString()](ImDbConnection &) { return sql; }, std::move(rows),
        false };
}

DbBatch ImDb::insertBatchInto(QString table, QStringList columns, QList<DbValues> rows)
{
    return { [table = std::move(table), columns = std::move(columns)](ImDbConnection &c) {
                // Runs when the batch's turn comes, not when it is made, so a wrong name shows up
                // as an error of the write.
                c.checkColumns(table, columns);
                return insertStatement(table, columns);
            },
        std::move(rows), true };
}

DbBatch ImDb::updateBatchIn(QString table, SqlText assignments, QList<DbValues> rows)
{
    return { [table = std::move(table), assignments](ImDbConnection &c) {
                c.columnsOf(table);
                return QStringLiteral("UPDATE %1 SET ").arg(quoted(table)) + assignments.toString();
            },
        std::move(rows), false };
}

QCoro::Task<QList<DbBatchResults>> ImDb::writeBatches(QList<DbBatch> batches)
{
    return awaitResult(submit([batches = std::move(batches)](ImDbConnection &c) {
        if (!c.isOpen()) {
            // Rows held while the file was closed are already lost, and an empty list alone would
            // hide that from the caller.
            c.commitHeld(); // raises when rows were held meanwhile
            return QList<DbBatchResults>();
        }
        return c.batches(batches);
    }));
}

// Posted directly and not through submit, as there is no answer to wait for. With the default of
// 200 ms, batches held at 0, 50 and 150 ms are committed together at about 200 ms, unless another
// write or a close commits them sooner.
void ImDb::holdBatches(QList<DbBatch> batches)
{
    Worker &w = worker();
    QMetaObject::invokeMethod(
        w.context,
        [&w, batches = std::move(batches)] {
            ImDbConnection &c = w.connection;
            if (!c.isOpen()) {
                // Remembers the loss so that the burst's closing commitHeld or writeBatches
                // throws, as this call has no way to tell.
                c.loseHeld(DbError(SQLITE_CANTOPEN, QStringLiteral("the database is not open")));
                return;
            }
            c.requestStarts();
            try {
                // The true asks for the rows to be left uncommitted.
                c.batches(batches, true);
                c.requestEnds(true);
            } catch (const std::exception &e) {
                c.requestEnds(false);
                // Kept by the connection for the burst's last write to report.
                qWarning("[im_db] held batch failed: %s", e.what());
                return;
            }
            // With nothing left uncommitted there is nothing for the timer to settle.
            if (!c.isHolding())
                return;
            if (!w.heldTimer) {
                // Made here because a timer runs on the thread it was created on. stopWorker
                // deletes it before the worker, so the connection its slot refers to outlives it.
                w.heldTimer = new QTimer(w.context);
                w.heldTimer->setSingleShot(true);
                QObject::connect(w.heldTimer, &QTimer::timeout, w.context, [&c] { c.settle(); });
            }
            // Started by the first held write since the timer last ran, not pushed back by later
            // ones: held rows wait at most this long.
            if (!w.heldTimer->isActive())
                w.heldTimer->start(heldCommitMs);
        },
        Qt::QueuedConnection);
}

// The end of a burst that has no last batch to write; awaiting it is how the caller learns whether
// the held rows were kept.
QCoro::Task<> ImDb::commitHeld()
{
    return awaitDone(submit([](ImDbConnection &c) {
        // Closed, it has nothing held, but may have to tell of rows held while it was.
        c.commitHeld();
        return true;
    }));
}

QFuture<QList<DbRows>> ImDb::startOpenAndQuery(QList<std::pair<SqlText, DbValues>> reads)
{
    const QString path = initDatabase();
    // Does not ask isOpenAlready, as the reads need the database thread anyway. If one read fails,
    // the whole future fails and the earlier results are dropped, but the file stays open.
    return submit(
        [path, ticket = takeOpenTicket(path), reads = std::move(reads)](ImDbConnection &c) {
            openOrReplace(c, path);
            noteOpened(path, ticket);
            QList<DbRows> out;
            out.reserve(reads.size());
            for (const auto &[sql, args] : reads)
                out.append(c.select(sql.toString(), args));
            return out;
        });
}

QCoro::Task<DbChangedRows> ImDb::openAndReadChanged(
    QString table, quint64 reader, SqlText digests, QHash<qint64, qint64> known, SqlText changed)
{
    const QString path = initDatabase();
    return awaitResult(submit([path, ticket = takeOpenTicket(path), table = std::move(table),
                                  reader, digests = digests.toString(), known = std::move(known),
                                  changed = changed.toString()](ImDbConnection &c) {
        openOrReplace(c, path);
        noteOpened(path, ticket);
        DbChangedRows out;
        QJsonArray wanted;
        // Asked even when `known` is empty, so that the reader's next call has a point to count
        // from.
        std::optional<QList<qint64>> since = c.takeChangedIds(table, reader);
        // A reader that knows no rows needs all of them; the changed ids alone would leave out
        // those that did not move.
        if (since && !known.isEmpty()) {
            out.sinceLast = true;
            out.ids = std::move(*since);
            for (const qint64 id : std::as_const(out.ids))
                wanted.append(id);
        } else {
            // With known {1: 10, 2: 20} and digests (1, 10), (2, 21), (3, 30), the ids wanted are
            // 2 and 3. A known id missing from the digests is not asked for; the caller sees from
            // `digests` that it is gone.
            out.digests = c.selectTable(digests, {});
            for (const DbValues &r : std::as_const(out.digests.rows)) {
                const qint64 id = r.at(0).toLongLong();
                const auto it = known.constFind(id);
                if (it == known.cend() || *it != r.at(1).toLongLong())
                    wanted.append(id);
            }
        }
        // When nothing moved the second statement is not run and `changed` stays empty.
        if (!wanted.isEmpty()) {
            // One JSON text is bound for all the ids, so the statement stays the same however many
            // there are.
            out.changed = c.selectTable(changed,
                { QString::fromUtf8(QJsonDocument(wanted).toJson(QJsonDocument::Compact)) });
        }
        return out;
    }));
}

QCoro::Task<DbBatchResults> ImDb::insertRows(SqlText statement, QList<DbValues> rows)
{
    return runBatch(insertBatch(statement, std::move(rows)));
}

QCoro::Task<DbBatchResults> ImDb::updateRows(SqlText statement, QList<DbValues> rows)
{
    return runBatch(changeBatch(statement, std::move(rows)));
}

QCoro::Task<DbBatchResults> ImDb::deleteRows(SqlText statement, QList<DbValues> rows)
{
    // The same path as updateRows: a delete also reports the number of rows it touched.
    return runBatch(changeBatch(statement, std::move(rows)));
}

QCoro::Task<DbBatchResults> ImDb::insertRowsInto(
    QString table, QStringList columns, QList<DbValues> rows)
{
    return runBatch(insertBatchInto(std::move(table), std::move(columns), std::move(rows)));
}

QCoro::Task<DbBatchResults> ImDb::updateRowsIn(
    QString table, SqlText assignments, QList<DbValues> rows)
{
    return runBatch(updateBatchIn(std::move(table), assignments, std::move(rows)));
}

QCoro::Task<DbBatchResults> ImDb::deleteRowsIn(QString table, QList<DbValues> rows)
{
    // Each entry of `rows` must hold exactly one value, the uuid, and the table needs a column of
    // that name.
    return runBatch({ [table = std::move(table)](ImDbConnection &c) {
                         c.columnsOf(table);
                         return QStringLiteral("DELETE FROM %1 WHERE uuid=?").arg(quoted(table));
                     },
        std::move(rows), false });
}
