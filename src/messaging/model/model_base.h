// The base of the table gateways: the bound table and the reads and writes common to all.
#pragma once

#include "messaging/db/im_db.h"

// The named arguments of getData and getFirst.
using ModelQuery = DbSelect;

// Every operation goes to ImDb with the bound table; the gateway must outlive the calls it makes.
class ModelBase {
public:
    explicit ModelBase(QString table);
    virtual ~ModelBase();

    const QString &table() const { return m_table; }

    // Rows through format unless autoFormat is off.
    QCoro::Task<DbRows> getData(ModelQuery q = {}) const;
    // The first row of getData with limit 1, or nothing.
    QCoro::Task<std::optional<DbRow>> getFirst(ModelQuery q = {}) const;
    // Raw rows, never formatted.
    QCoro::Task<DbRows> query(SqlText sql, DbValues args = {}, DbStop stop = {}) const;
    QCoro::Task<std::optional<qint64>> insert(DbRow row) const;
    QCoro::Task<std::optional<qint64>> update(
        DbRow values, SqlText where, DbValues whereArgs = {}) const;
    QCoro::Task<std::optional<qint64>> deleteWhere(SqlText where, DbValues whereArgs = {}) const;
    // COUNT(*) of the matching rows; 0 when none (or no database).
    QCoro::Task<qint64> count(SqlText where = {}, DbValues whereArgs = {}) const;

    // The row of one uuid through format, or as stored (raw).
    QCoro::Task<std::optional<DbRow>> byUuid(QString uuid) const;
    QCoro::Task<std::optional<DbRow>> rawByUuid(QString uuid) const;
    // The rows changed / deleted.
    QCoro::Task<std::optional<qint64>> updateByUuid(QString uuid, DbRow fields) const;
    QCoro::Task<std::optional<qint64>> deleteByUuid(QString uuid) const;

    // One insert per row of values in the order of columns.
    QCoro::Task<DbBatchResults> insertRows(QStringList columns, QList<DbValues> rows) const;
    // "UPDATE `table` SET " + setText, the text carrying the WHERE part.
    QCoro::Task<DbBatchResults> updateRows(SqlText setText, QList<DbValues> rows) const;
    // One uuid per row.
    QCoro::Task<DbBatchResults> deleteRows(QList<DbValues> rows) const;

    static QStringList createParams(const QStringList &columns);

    virtual DbRows format(const DbRows &rows) const;

private:
    QString m_table;
};
