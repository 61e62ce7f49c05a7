#include "messaging/db/im_db_connection.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaType>

#include <cstring>

#include <sqlite3.h>

#include <vector>

namespace {

constexpr int statementCacheSize = 64;

// Resets a statement and drops its bindings when a run ends, however it ends, so that no
// binding outlives the values it points into.
class StatementRun {
public:
    explicit StatementRun(sqlite3_stmt *stmt)
        : m_stmt(stmt)
    {
    }
    ~StatementRun()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    StatementRun(const StatementRun &) = delete;
    StatementRun &operator=(const StatementRun &) = delete;

private:
    sqlite3_stmt *m_stmt;
};

// The UTF-8 forms of the texts bound to the row being run: kept until the next row is bound.
// The file holds UTF-8, and Qt converts far faster than SQLite does from UTF-16.
thread_local std::vector<QByteArray> boundTexts;

// Binds one value; the row it comes from stays alive until the run ends, so blobs are bound
// without a copy. Returns an SQLite result code, or -1 for a value that has no SQL form.
int bindValue(sqlite3_stmt *stmt, int index, const QVariant &v)
{
    if (v.isNull())
        return sqlite3_bind_null(stmt, index);
    const QMetaType type = v.metaType();
    switch (type.id()) {
    case QMetaType::QString: {
        // constData() never detaches, so rows shared with the caller are only read.
        const auto *s = static_cast<const QString *>(v.constData());
        if (s->isEmpty())
            return sqlite3_bind_text(stmt, index, "", 0, SQLITE_STATIC);
        const QByteArray &utf8 = boundTexts.emplace_back(s->toUtf8());
        return sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
    }
    case QMetaType::QByteArray: {
        const auto *b = static_cast<const QByteArray *>(v.constData());
        return sqlite3_bind_blob(stmt, index, b->constData(), int(b->size()), SQLITE_STATIC);
    }
    case QMetaType::Bool:
        return sqlite3_bind_int(stmt, index, v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return sqlite3_bind_int64(stmt, index, v.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(stmt, index, qint64(v.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, v.toDouble());
    default:
        break;
    }
    if (type.flags() & QMetaType::IsEnumeration)
        return sqlite3_bind_int64(stmt, index, v.toLongLong());
    if (v.canConvert<QString>()) {
        const QByteArray text = v.toString().toUtf8();
        return sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    return -1;
}

QVariant columnValue(sqlite3_stmt *stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, i));
        return QVariant(QByteArray(data, sqlite3_column_bytes(stmt, i)));
    }
    default:
        return QVariant();
    }
}

QString errorText(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Binds a whole row; on failure returns the message for the row's result.
QString bindRow(sqlite3 *db, sqlite3_stmt *stmt, const DbValues &values)
{
    boundTexts.clear();
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (values.size() != expected)
        return QStringLiteral("expected %1 bound values, got %2").arg(expected).arg(values.size());
    for (int i = 0; i < values.size(); ++i) {
        const int rc = bindValue(stmt, i + 1, values.at(i));
        if (rc == -1)
            return QStringLiteral("value %1 has no SQL form (%2)")
                .arg(i + 1)
                .arg(QString::fromLatin1(values.at(i).typeName()));
        if (rc != SQLITE_OK)
            return errorText(db);
    }
    return QString();
}

// Steps a write to its end; the final result code.
int stepToEnd(sqlite3_stmt *stmt)
{
    int rc;
    do {
        rc = sqlite3_step(stmt);
    } while (rc == SQLITE_ROW);
    return rc;
}

} // namespace

ImDbConnection::~ImDbConnection()
{
    close();
}

void ImDbConnection::exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text
            = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(message);
        throw DbError(rc & 0xff, text);
    }
}

void ImDbConnection::fail(int rc) const
{
    throw DbError(rc & 0xff, errorText(m_db));
}

namespace {

// row_digest(a, b, ...): a 64-bit hash of the values and their types, so that a reader can tell
// which rows changed since it last read them without reading the rows themselves. Eight bytes a
// step: each step is a bijection of the state for a given word, so rows that differ in one word
// always differ in their digest.
void rowDigest(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    quint64 h = 14695981039346656037ull;
    auto mix = [&h](quint64 w) {
        h ^= w;
        h *= 0x9e3779b97f4a7c15ull;
        h ^= h >> 29;
    };
    for (int i = 0; i < argc; ++i) {
        const int type = sqlite3_value_type(argv[i]);
        switch (type) {
        case SQLITE_INTEGER:
            mix(quint64(type));
            mix(static_cast<quint64>(sqlite3_value_int64(argv[i])));
            break;
        case SQLITE_FLOAT: {
            const double v = sqlite3_value_double(argv[i]);
            quint64 w = 0;
            std::memcpy(&w, &v, sizeof w);
            mix(quint64(type));
            mix(w);
            break;
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const unsigned char *p = type == SQLITE_TEXT
                ? sqlite3_value_text(argv[i])
                : static_cast<const unsigned char *>(sqlite3_value_blob(argv[i]));
            const int n = p ? sqlite3_value_bytes(argv[i]) : 0;
            mix(quint64(type) | quint64(quint32(n)) << 8);
            int at = 0;
            for (; at + 8 <= n; at += 8) {
                quint64 w;
                std::memcpy(&w, p + at, sizeof w);
                mix(w);
            }
            if (at < n) {
                quint64 w = 0;
                std::memcpy(&w, p + at, size_t(n - at));
                mix(w);
            }
            break;
        }
        default:
            mix(quint64(type));
            break;
        }
    }
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(h));
}

// Throws SQLITE_CORRUPT unless the file's pages and indexes are sound.
void checkIntegrity(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr) != SQLITE_OK)
        throw DbError(sqlite3_errcode(db) & 0xff, errorText(db));
    const int rc = sqlite3_step(stmt);
    const QString verdict = rc == SQLITE_ROW
        ? QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)))
        : errorText(db);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw DbError(rc & 0xff, verdict);
    if (verdict != QLatin1String("ok"))
        throw DbError(SQLITE_CORRUPT, verdict);
}

bool isStoreFault(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
        return true;
    default:
        return false;
    }
}

} // namespace

int ImDbConnection::onBusy(void *self, int count)
{
    auto *c = static_cast<ImDbConnection *>(self);
    if (count == 0)
        c->m_busySince.start();
    c->m_waitedForLock = true;
    const qint64 waited = c->m_busySince.elapsed();
    if (waited >= ImDb::busyTimeoutMs.load())
        return 0;
    // The user sees at once that messages wait, not only when the wait gives up.
    if (!c->m_lockNoticed && waited >= ImDb::lockNoticeMs.load()) {
        c->m_lockNoticed = true;
        if (c->m_lockNotice)
            c->m_lockNotice(true);
    }
    // The checkpoint thread's own write lets go of the lock after one sync: woken as soon as it
    // does. Another program's lock is polled for.
    if (c->m_checkpointer.waitForRestart(
            std::chrono::milliseconds(ImDb::busyTimeoutMs.load() - waited)))
        return 1;
    sqlite3_sleep(count < 20 ? 5 : 20);
    return 1;
}

ImDbConnection::StopWhen::StopWhen(ImDbConnection &c, const std::atomic<bool> *stop)
    : m_db(stop ? c.m_db : nullptr)
{
    // Asked every thousand steps of the statement's program: a few microseconds apart.
    if (m_db) {
        sqlite3_progress_handler(
            m_db, 1000,
            [](void *flag) { return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0; },
            const_cast<std::atomic<bool> *>(stop));
    }
}

ImDbConnection::StopWhen::~StopWhen()
{
    if (m_db)
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
}

void ImDbConnection::requestStarts()
{
    ++ImDb::requestsRun;
    m_waitedForLock = false;
    m_changesAtStart = m_db ? sqlite3_total_changes64(m_db) : 0;
}

void ImDbConnection::requestEnds(bool succeeded)
{
    if (!succeeded || !m_lockNoticed)
        return;
    const bool wrote = m_db && sqlite3_total_changes64(m_db) != m_changesAtStart;
    if (!m_waitedForLock && !wrote)
        return;
    m_lockNoticed = false;
    if (m_lockNotice)
        m_lockNotice(false);
}

void ImDbConnection::open(const QString &path)
{
    if (m_db && m_path == path)
        return;
    close();

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw DbError(SQLITE_CANTOPEN, QStringLiteral("cannot create the folder %1").arg(folder));
    // Before SQLite starts: no statistics of its allocations, whose lock every allocation takes.
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(configured);
    sqlite3 *db = nullptr;
    const QByteArray file = QFile::encodeName(path);
    // A connection is only ever used by one thread at a time (ImDb's worker), so SQLite's lock
    // around every call on it is pure cost: a list load makes tens of thousands of them.
    int rc = sqlite3_open_v2(file.constData(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = db ? errorText(db) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw DbError(rc & 0xff, text);
    }
    try {
        sqlite3_busy_handler(db, &ImDbConnection::onBusy, this);
        // One writer, many small writes: the write-ahead log keeps them cheap and the file sound.
        exec(db, "PRAGMA journal_mode=WAL");
        exec(db, "PRAGMA synchronous=NORMAL");
        // Counting a large chat walks its whole index: with SQLite's 2 MiB default it is read
        // from the file again at every open.
        exec(db, "PRAGMA cache_size=-16384");
        sqlite3_create_function_v2(db, "row_digest", -1,
            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, rowDigest, nullptr,
            nullptr, nullptr);

        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) != SQLITE_OK)
            throw DbError(sqlite3_errcode(db), errorText(db));
        int old = 0;
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            old = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_ROW)
            throw DbError(rc & 0xff, errorText(db));

        // A damaged file often opens and reads its header fine; walking every page once here
        // finds the fault while it can still be dealt with, not at some later read or write.
        checkIntegrity(db);

        if (old < ImDb::version) {
            // Creation and upgrade commit as a whole or not at all.
            exec(db, "BEGIN IMMEDIATE");
            try {
                if (old == 0)
                    ImDb::createTables(db);
                else
                    ImDb::upgrade(db, old, ImDb::version);
                exec(db,
                    (QByteArray("PRAGMA user_version = ") + QByteArray::number(ImDb::version))
                        .constData());
                exec(db, "COMMIT");
            } catch (...) {
                if (!sqlite3_get_autocommit(db))
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        }
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    m_db = db;
    m_path = path;
    ++m_epoch;
    m_checkpointer.attach(m_db, m_path);
    // Rows a rolled-back transaction changed back are in no change record.
    sqlite3_rollback_hook(
        m_db, [](void *self) { ++static_cast<ImDbConnection *>(self)->m_epoch; }, this);
}

void ImDbConnection::clearCache()
{
    for (sqlite3_stmt *stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    m_statements.clear();
    m_statementOrder.clear();
    m_columns.clear();
}

void ImDbConnection::close()
{
    // Held writes are the closing file's: kept if they can be, and their failure goes with it.
    settle();
    m_heldFailure.reset();
    clearCache();
    m_checkpointer.stop();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_path.clear();
    m_changeReaders.clear();
}

std::optional<QList<qint64>> ImDbConnection::takeChangedIds(const QString &table, quint64 reader)
{
    columnsOf(table); // throws for a table that does not exist
    const QString log = QStringLiteral("`changed_%1`").arg(table);
    const QString on = QStringLiteral("main.`%1`").arg(table);
    // The record is a temporary table filled by triggers of this connection: they see every
    // write made through it, a delete of every row too, and they are undone with what they saw.
    const QString setUp
        = QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY);"
                         "CREATE TEMP TRIGGER IF NOT EXISTS `%2_changed_i` AFTER INSERT ON %3 "
                         "BEGIN INSERT OR IGNORE INTO %1 (id) VALUES (new.id); END;"
                         "CREATE TEMP TRIGGER IF NOT EXISTS `%2_changed_u` AFTER UPDATE ON %3 "
                         "BEGIN INSERT OR IGNORE INTO %1 (id) VALUES (old.id), (new.id); END;"
                         "CREATE TEMP TRIGGER IF NOT EXISTS `%2_changed_d` AFTER DELETE ON %3 "
                         "BEGIN INSERT OR IGNORE INTO %1 (id) VALUES (old.id); END;")
              .arg(log, table, on);
    if (!m_changeReaders.contains(table))
        exec(m_db, setUp.toUtf8().constData());
    qint64 dataVersion = -1;
    for (const DbValues &r : selectTable(QStringLiteral("PRAGMA data_version"), {}).rows)
        dataVersion = r.value(0).toLongLong();
    const auto last = m_changeReaders.constFind(table);
    const bool known = last != m_changeReaders.cend() && last->reader == reader
        && last->epoch == m_epoch && last->dataVersion == dataVersion;
    std::optional<QList<qint64>> ids;
    if (known) {
        ids.emplace();
        for (const DbValues &r : selectTable(QStringLiteral("SELECT id FROM %1").arg(log), {}).rows)
            ids->append(r.value(0).toLongLong());
    }
    exec(m_db, QStringLiteral("DELETE FROM %1").arg(log).toUtf8().constData());
    m_changeReaders.insert(table, { reader, m_epoch, dataVersion });
    return ids;
}

sqlite3_stmt *ImDbConnection::prepare(const QString &sql)
{
    if (auto it = m_statements.constFind(sql); it != m_statements.cend()) {
        if (m_statementOrder.constLast() != sql) {
            m_statementOrder.removeOne(sql);
            m_statementOrder.append(sql);
        }
        return it.value();
    }
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(
        m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    if (!stmt)
        throw DbError(SQLITE_MISUSE, QStringLiteral("empty statement"));
    if (m_statements.size() >= statementCacheSize) {
        const QString oldest = m_statementOrder.takeFirst();
        sqlite3_finalize(m_statements.take(oldest));
    }
    m_statements.insert(sql, stmt);
    m_statementOrder.append(sql);
    return stmt;
}

sqlite3_stmt *ImDbConnection::prepareRead(const QString &sql)
{
    sqlite3_stmt *stmt = prepare(sql);
    // A statement that writes does not join the held writes.
    if (m_holding && !sqlite3_stmt_readonly(stmt))
        settle();
    return stmt;
}

DbTable ImDbConnection::selectTable(const QString &sql, const DbValues &args)
{
    sqlite3_stmt *stmt = prepareRead(sql);
    StatementRun run(stmt);
    if (const QString error = bindRow(m_db, stmt, args); !error.isEmpty())
        throw DbError(SQLITE_RANGE, error);
    const int n = sqlite3_column_count(stmt);
    DbTable table;
    table.columns.reserve(n);
    for (int i = 0; i < n; ++i)
        table.columns.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            fail(rc);
        DbValues row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row.append(columnValue(stmt, i));
        table.rows.append(std::move(row));
    }
    return table;
}

// The rows of selectTable, each keyed by its column names.
DbRows ImDbConnection::select(const QString &sql, const DbValues &args)
{
    const DbTable table = selectTable(sql, args);
    DbRows rows;
    rows.reserve(table.rows.size());
    for (const DbValues &values : table.rows) {
        DbRow row;
        for (qsizetype i = 0; i < values.size(); ++i)
            row.insert(table.columns.at(i), values.at(i));
        rows.append(std::move(row));
    }
    return rows;
}

qint64 ImDbConnection::execute(const QString &sql, const DbValues &args, Kind kind)
{
    settle();
    sqlite3_stmt *stmt = prepare(sql);
    StatementRun run(stmt);
    if (const QString error = bindRow(m_db, stmt, args); !error.isEmpty())
        throw DbError(SQLITE_RANGE, error);
    const int rc = stepToEnd(stmt);
    if (rc != SQLITE_DONE)
        fail(rc);
    const qint64 changes = sqlite3_changes64(m_db);
    if (kind == Kind::Insert)
        return changes > 0 ? sqlite3_last_insert_rowid(m_db) : 0;
    return changes;
}

void ImDbConnection::rollbackOpen()
{
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

template<typename F> auto ImDbConnection::inTransaction(F body) -> decltype(body())
{
    exec(m_db, "BEGIN IMMEDIATE");
    try {
        auto result = body();
        exec(m_db, "COMMIT");
        return result;
    } catch (...) {
        rollbackOpen();
        throw;
    }
}

DbBatchResults ImDbConnection::runRows(const QString &sql, const QList<DbValues> &rows, Kind kind)
{
    DbBatchResults results;
    sqlite3_stmt *stmt = prepare(sql);
    results.reserve(rows.size());
    for (const DbValues &values : rows) {
        DbBatchResult result;
        StatementRun run(stmt);
        if (QString error = bindRow(m_db, stmt, values); !error.isEmpty()) {
            result.ok = false;
            result.error = std::move(error);
            results.append(std::move(result));
            continue;
        }
        const int rc = stepToEnd(stmt);
        if (rc == SQLITE_DONE) {
            const qint64 changes = sqlite3_changes64(m_db);
            result.value = kind == Kind::Change
                ? changes
                : (changes > 0 ? sqlite3_last_insert_rowid(m_db) : 0);
        } else {
            // A run that SQLite answered by rolling the whole transaction back (disk full,
            // I/O error, out of memory): the rows before it are gone too, and going on would
            // write the rest one by one outside any transaction.
            if (sqlite3_get_autocommit(m_db))
                throw DbError(
                    rc & 0xff, QStringLiteral("batch rolled back: %1").arg(errorText(m_db)));
            // A fault of the file rather than of the row (full, read-only, damaged, locked): the
            // rows after it would fail alike, and committing the others would report the batch
            // as stored.
            if (isStoreFault(rc))
                fail(rc);
            result.ok = false;
            result.error = errorText(m_db);
        }
        results.append(std::move(result));
    }
    return results;
}

DbBatchResults ImDbConnection::batch(const QString &sql, const QList<DbValues> &rows, Kind kind)
{
    settle();
    return inTransaction([&] { return runRows(sql, rows, kind); });
}

QList<DbBatchResults> ImDbConnection::batches(const QList<DbBatch> &list, bool hold)
{
    if (m_heldFailure) {
        // Rows of a burst whose earlier writes were lost: the burst is written again as a whole.
        if (hold)
            return {};
        const DbError failure = *std::exchange(m_heldFailure, std::nullopt);
        throw failure;
    }
    const bool begin = !std::exchange(m_holding, false);
    try {
        // A transaction that cannot begin (the file locked past the busy timeout) fails the
        // batch like any other failure; held, it fails the burst.
        if (begin)
            exec(m_db, "BEGIN IMMEDIATE");
        QList<DbBatchResults> out;
        out.reserve(list.size());
        for (const DbBatch &b : list) {
            if (b.rows.isEmpty()) {
                out.append(DbBatchResults());
                continue;
            }
            out.append(runRows(b.statement(*this), b.rows, b.insert ? Kind::Insert : Kind::Change));
        }
        if (hold)
            m_holding = true;
        else
            exec(m_db, "COMMIT");
        return out;
    } catch (const DbError &e) {
        rollbackOpen();
        if (hold)
            m_heldFailure = e;
        throw;
    } catch (...) {
        rollbackOpen();
        if (hold)
            m_heldFailure = DbError(SQLITE_ERROR, QStringLiteral("held batch failed"));
        throw;
    }
}

void ImDbConnection::commitHeld()
{
    if (m_heldFailure) {
        const DbError failure = *std::exchange(m_heldFailure, std::nullopt);
        throw failure;
    }
    if (!m_holding)
        return;
    m_holding = false;
    try {
        exec(m_db, "COMMIT");
    } catch (...) {
        rollbackOpen();
        throw;
    }
}

void ImDbConnection::settle()
{
    if (!m_holding)
        return;
    try {
        commitHeld();
    } catch (const DbError &e) {
        qWarning("[im_db] held writes not kept: %s", qPrintable(e.message()));
        m_heldFailure = e;
    }
}

const QStringList &ImDbConnection::columnsOf(const QString &table)
{
    if (auto it = m_columns.constFind(table); it != m_columns.cend())
        return it.value();
    const DbRows rows = select(QStringLiteral("SELECT name FROM pragma_table_info(?)"), { table });
    if (rows.isEmpty())
        throw DbError(SQLITE_ERROR, QStringLiteral("no such table: %1").arg(table));
    QStringList names;
    for (const DbRow &row : rows)
        names.append(row.value(QStringLiteral("name")).toString());
    return *m_columns.insert(table, names);
}

void ImDbConnection::checkColumns(const QString &table, const QStringList &columns)
{
    const QStringList &known = columnsOf(table);
    for (const QString &c : columns) {
        if (!known.contains(c))
            throw DbError(
                SQLITE_ERROR, QStringLiteral("table %1 has no column named %2").arg(table, c));
    }
}
