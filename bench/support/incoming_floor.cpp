/*
 * Replays prebuilt incoming-message rows through the SQLite C API, which leaves little but binding
 * and stepping in the write itself. The constructor builds the rows up front and stores them as a
 * flat list of steps; open prepares one statement per kind of row, and write runs the list through
 * them. open must come before clear and write, which use its connection and statements. Writing
 * does not consume the steps, so clear and write can be repeated.
 */
#include "support/incoming_floor.h"

#include "messaging/incoming_batch.h"

#include <QFile>
#include <QSet>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace {

void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "[bench] %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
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
            // The length is in bytes, two per UTF-16 unit, so five such units give 10. SQLite must
            // take its own copy, because `text` ends with this block, before the statement is
            // stepped.
            const QString text = v.toString();
            sqlite3_bind_text16(
                stmt, i + 1, text.constData(), int(text.size() * 2), SQLITE_TRANSIENT);
        }
        }
    }
}

} // namespace

IncomingFloor::IncomingFloor(const QList<QVariantMap> &messages, int batchSize)
{
    QHash<QString, QVariantMap> known;
    QSet<QString> authors;
    // batchSize must be positive or the loop would not advance. 250 messages with a size of 100
    // give batches of 100, 100 and 50, and each build is given the summaries and authors gathered
    // from those before it.
    for (qsizetype i = 0; i < messages.size(); i += batchSize) {
        const IncomingRows rows = IncomingBatch::build(messages.mid(i, batchSize), {}, {}, known,
            QStringLiteral("2024-05-01 09:00:00"), authors);
        // This order must match the statements prepared in open, since `k` becomes the index into
        // them.
        const QList<DbValues> *parts[] = { &rows.messages, &rows.chatInserts, &rows.chatUpdates,
            &rows.members, &rows.chatUsers };
        for (int k = 0; k < 5; ++k) {
            // The first row of each non-empty list is marked, not just the first of the batch, so
            // one batch can mark up to five steps, and write commits at each when perBatch is set.
            for (qsizetype r = 0; r < parts[k]->size(); ++r)
                m_steps.append({ k, parts[k]->at(r), r == 0 });
        }
        m_messages += rows.messages.size();
        for (auto it = rows.summaries.cbegin(); it != rows.summaries.cend(); ++it)
            known.insert(it.key(), it.value());
        authors.unite(rows.authors);
    }
}

IncomingFloor::~IncomingFloor()
{
    // Statements go first: sqlite3_close refuses a connection that still has unfinalized ones.
    for (sqlite3_stmt *stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    if (m_db)
        sqlite3_close(m_db);
}

// The file and its tables must exist already: the open has no create flag, and preparing a
// statement compiles it against the schema.
void IncomingFloor::open(const QString &path)
{
    check(
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr),
        m_db, "open");
    // The same settings as the store's own connection.
    check(sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), m_db, "wal");
    check(sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr), m_db, "sync");
    const QStringList statements { IncomingBatch::messageInsertSql(),
        IncomingBatch::chatUpsertSql(), IncomingBatch::chatUpdateSql(),
        IncomingBatch::memberInsertSql(), IncomingBatch::chatUserInsertSql() };
    for (const QString &sql : statements) {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        check(sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr), m_db,
            "prepare");
        m_statements.append(stmt);
    }
}

void IncomingFloor::clear()
{
    for (const char *sql : { "DELETE FROM message_list", "DELETE FROM chat_list",
             "DELETE FROM chat_user", "DELETE FROM group_chat_user" })
        check(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), m_db, "clear");
}

void IncomingFloor::write(bool perBatch)
{
    check(sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr), m_db, "begin");
    for (const Step &step : std::as_const(m_steps)) {
        if (perBatch && step.startsBatch) {
            check(sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr), m_db, "commit");
            check(sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr), m_db, "begin");
        }
        sqlite3_stmt *stmt = m_statements.at(step.statement);
        bind(stmt, step.values);
        // Like the engine's batches, a row that breaks a key is skipped.
        sqlite3_step(stmt);
        // A stepped statement must be reset before new values can be bound to it.
        sqlite3_reset(stmt);
    }
    check(sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr), m_db, "commit");
}
