// Helpers for tests of the local database: a scratch folder, the signed-in user, hand-built files.
#pragma once

#include "messaging/db/im_db.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace TestDb {
// Points the database at a fresh scratch folder; returns the folder.
QString useScratch(const QString &name);
// Stores a login record whose user id is id (an invalid QVariant stores a user without one).
void signInAs(const QVariant &id);
// Writes a database file with raw SQLite: the statements in order, then the user version.
void writeFile(const QString &path, const QStringList &statements, int userVersion);
// The rows of a query through the store, waited for.
DbRows rows(SqlText sql, DbValues args = {});
// The column "n" of the first row: for "SELECT COUNT(*) AS n ...".
int countOf(SqlText sql, DbValues args = {});
// The same through a connection of its own on the current user's file: only committed rows
// count. -1 when the file cannot be read.
int committedCountOf(const char *sql);
} // namespace TestDb
