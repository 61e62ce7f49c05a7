/*
 * Binds one table name to the ImDb calls and gives the gateways their common reads and writes. The
 * table reads meet in getData, the one place that calls the virtual format, so an override also
 * reaches getFirst and byUuid, while rawByUuid and count switch it off. The writes hand their
 * arguments on and return the result of ImDb as it comes.
 */
#include "messaging/model/model_base.h"

ModelBase::ModelBase(QString table)
    : m_table(std::move(table))
{
}

ModelBase::~ModelBase() = default;

QCoro::Task<DbRows> ModelBase::getData(ModelQuery q) const
{
    // Taken first, because the next statement gives q away.
    const bool autoFormat = q.autoFormat;
    DbRows rows = co_await ImDb::getData(m_table, std::move(q));
    if (autoFormat)
        co_return format(rows);
    co_return rows;
}

QCoro::Task<std::optional<DbRow>> ModelBase::getFirst(ModelQuery q) const
{
    // Replaces whatever limit and offset the caller set: a query with offset 5 still yields the
    // first match.
    q.limit = 1;
    q.offset = 0;
    const DbRows rows = co_await getData(std::move(q));
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

QCoro::Task<DbRows> ModelBase::query(SqlText sql, DbValues args, DbStop stop) const
{
    return ImDb::query(sql, std::move(args), std::move(stop));
}

QCoro::Task<std::optional<qint64>> ModelBase::insert(DbRow row) const
{
    return ImDb::insert(m_table, std::move(row));
}

QCoro::Task<std::optional<qint64>> ModelBase::update(
    DbRow values, SqlText where, DbValues whereArgs) const
{
    return ImDb::update(m_table, std::move(values), where, std::move(whereArgs));
}

QCoro::Task<std::optional<qint64>> ModelBase::deleteWhere(SqlText where, DbValues whereArgs) const
{
    return ImDb::deleteWhere(m_table, where, std::move(whereArgs));
}

QCoro::Task<qint64> ModelBase::count(SqlText where, DbValues whereArgs) const
{
    // The result has the single column `count`, so it bypasses format, whose overrides may expect
    // the columns of the table.
    ModelQuery q { .where = where, .whereArgs = std::move(whereArgs), .autoFormat = false };
    q.columns.append("COUNT(*) AS `count`");
    const auto row = co_await getFirst(std::move(q));
    co_return row ? row->value(QStringLiteral("count")).toLongLong() : 0;
}

QCoro::Task<std::optional<DbRow>> ModelBase::byUuid(QString uuid) const
{
    return getFirst({ .where = "uuid = ?", .whereArgs = dbArgs(uuid) });
}

QCoro::Task<std::optional<DbRow>> ModelBase::rawByUuid(QString uuid) const
{
    return getFirst({ .where = "uuid = ?", .whereArgs = dbArgs(uuid), .autoFormat = false });
}

QCoro::Task<std::optional<qint64>> ModelBase::updateByUuid(QString uuid, DbRow fields) const
{
    return update(std::move(fields), "uuid = ?", dbArgs(uuid));
}

QCoro::Task<std::optional<qint64>> ModelBase::deleteByUuid(QString uuid) const
{
    return deleteWhere("uuid = ?", dbArgs(uuid));
}

QCoro::Task<DbBatchResults> ModelBase::insertRows(QStringList columns, QList<DbValues> rows) const
{
    return ImDb::insertRowsInto(m_table, std::move(columns), std::move(rows));
}

QCoro::Task<DbBatchResults> ModelBase::updateRows(SqlText setText, QList<DbValues> rows) const
{
    return ImDb::updateRowsIn(m_table, setText, std::move(rows));
}

QCoro::Task<DbBatchResults> ModelBase::deleteRows(QList<DbValues> rows) const
{
    return ImDb::deleteRowsIn(m_table, std::move(rows));
}

QStringList ModelBase::createParams(const QStringList &columns)
{
    // Only the number of columns matters: three names give three "?" placeholders.
    return QStringList(columns.size(), QStringLiteral("?"));
}

DbRows ModelBase::format(const DbRows &rows) const
{
    return rows;
}
