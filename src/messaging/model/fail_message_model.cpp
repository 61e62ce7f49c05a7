#include "messaging/model/fail_message_model.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

DbRows FailMessageModel::format(const DbRows &rows) const
{
    return dbMapEach(rows, [&](const DbRow &row) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(
            row.value(QStringLiteral("message")).toString().toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            throw DbError(SQLITE_MISMATCH,
                QStringLiteral("fail_message %1 holds no JSON map")
                    .arg(row.value(QStringLiteral("id")).toString()));
        DbRow m;
        m.insert(QStringLiteral("id"), row.value(QStringLiteral("id")));
        m.insert(QStringLiteral("uuid"), row.value(QStringLiteral("uuid")));
        m.insert(QStringLiteral("message"), doc.object().toVariantMap());
        m.insert(QStringLiteral("created_at"), row.value(QStringLiteral("created_at")));
        return m;
    });
}

QCoro::Task<std::optional<qint64>> FailMessageModel::store(
    QString uuid, QString frameJson, QString createdAt) const
{
    DbRow row { { QStringLiteral("message"), frameJson },
        { QStringLiteral("created_at"), createdAt } };
    DbRow extra { { QStringLiteral("uuid"), uuid } };
    return ImDb::updateOrInsert(
        table(), std::move(row), "uuid = ?", dbArgs(uuid), std::move(extra));
}

QCoro::Task<std::optional<qint64>> FailMessageModel::deleteById(QVariant id) const
{
    return deleteWhere("id = ?", dbArgs(id));
}

QCoro::Task<DbRows> FailMessageModel::resendWindow(qint64 cursor, qint64 limit) const
{
    // The window goes round the queue: it starts after the last row sent by the previous check
    // and wraps to the oldest, so frames that are never confirmed cannot hold back the others.
    // Named queries, not braced temporaries in the awaits: g++ 12 destroys those twice.
    ModelQuery after { .where = "id > ?",
        .whereArgs = dbArgs(cursor),
        .orderBy = "id ASC",
        .limit = limit,
        .autoFormat = false };
    DbRows queued = co_await getData(std::move(after));
    if (queued.size() < limit) {
        ModelQuery wrapped { .where = "id <= ?",
            .whereArgs = dbArgs(cursor),
            .orderBy = "id ASC",
            .limit = limit - queued.size(),
            .autoFormat = false };
        queued += co_await getData(std::move(wrapped));
    }
    co_return queued;
}
