#include "messaging/model/fail_message_model.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

DbRows FailMessageModel::format(const DbRows &rows) const
{
    DbRows out;
    out.reserve(rows.size());
    for (const DbRow &row : rows) {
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
        out.append(std::move(m));
    }
    return out;
}
