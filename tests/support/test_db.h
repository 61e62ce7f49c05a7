// Helpers for tests of the local database: a scratch folder, the signed-in user, hand-built files.
#pragma once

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
} // namespace TestDb
