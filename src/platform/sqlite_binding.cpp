/*
 * Opens the path for reading and writing, creating it if absent, copies the error text while the
 * handle still lives, closes it, and then throws if opening failed.
 */
#include "platform/sqlite_binding.h"

#include "platform/startup_error.h"

#include <sqlite3.h>

namespace SqliteBinding {

void verifyLoads(const char *path)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const QString detail = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db); // also frees the handle of a failed open
    if (rc != SQLITE_OK)
        throw StartupError(QStringLiteral("SQLite cannot open a database: %1").arg(detail));
}

} // namespace SqliteBinding
