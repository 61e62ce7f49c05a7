/*
 * Sets up and inspects the local database for tests. useScratch() and signInAs() prepare the
 * folder and the user, and writeFile() builds a file with plain SQLite, without the store. Results
 * are read either through the store with rows() and countOf(), or past it with committedCountOf().
 */
#include "test_db.h"

#include "coro_wait.h"
#include "foundation/local_storage.h"
#include "messaging/db/im_db.h"
#include "test_util.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <sqlite3.h>

namespace TestDb {

QString useScratch(const QString &name)
{
    const QString dir = TestUtil::scratchDir(name);
    ImDb::useDirectory(dir);
    return dir;
}

void signInAs(const QVariant &id)
{
    QJsonObject user;
    // Without a valid id the record still has a "user" object, but an empty one.
    if (id.isValid())
        user.insert(QStringLiteral("id"), QJsonValue::fromVariant(id));
    QJsonObject record { { QStringLiteral("token"), QStringLiteral("t") },
        { QStringLiteral("user"), user } };
    LocalStorage::save(QStringLiteral("info"),
        QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
}

void writeFile(const QString &path, const QStringList &statements, int userVersion)
{
    // An earlier file would otherwise be opened and the statements run on top of its tables.
    QFile::remove(path);
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QStringList all = statements;
    all << QStringLiteral("PRAGMA user_version = %1").arg(userVersion);
    for (const QString &sql : std::as_const(all)) {
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
        // The message is copied first because sqlite3_free() releases its buffer.
        const QString message = error ? QString::fromUtf8(error) : QString();
        sqlite3_free(error);
        if (rc != SQLITE_OK) {
            // QFAIL returns from this function at once, so the connection has to be closed before
            // it.
            sqlite3_close(db);
            QFAIL(qPrintable(sql + QStringLiteral(": ") + message));
        }
    }
    sqlite3_close(db);
}

DbRows rows(SqlText sql, DbValues args)
{
    return TestUtil::wait(ImDb::query(sql, std::move(args)));
}

int countOf(SqlText sql, DbValues args)
{
    return rows(sql, std::move(args)).value(0).value(QStringLiteral("n")).toInt();
}

int committedCountOf(const char *sql)
{
    sqlite3 *db = nullptr;
    int n = -1;
    // A separate connection does not see what another one has yet to commit, which is what sets
    // this count apart from countOf().
    if (sqlite3_open_v2(
            QFile::encodeName(ImDb::initDatabase()).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        // If the statement fails or yields no row, n keeps its -1.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            n = sqlite3_column_int(stmt, 0);
        // Finalized before closing, since sqlite3_close() refuses while a statement is open. Both
        // calls accept a null pointer.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return n;
}

} // namespace TestDb
