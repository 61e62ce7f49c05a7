#include "messaging/model/message_model.h"

#include "messaging/model/message_record.h"

DbRows MessageModel::format(const DbRows &rows) const
{
    DbRows out;
    out.reserve(rows.size());
    for (const DbRow &row : rows) {
        DbRow m;
        m.insert(QStringLiteral("id"), row.value(QStringLiteral("id")));
        const QVariant serverId = row.value(QStringLiteral("server_id"));
        m.insert(
            QStringLiteral("server_id"), serverId.isNull() ? QVariant(qlonglong(0)) : serverId);
        for (const char *key :
            { "uuid", "user_id", "send_user_id", "group_id", "action", "time", "created_at" })
            m.insert(QLatin1String(key), row.value(QLatin1String(key)));
        m.insert(QStringLiteral("data"), row.value(QStringLiteral("content")));
        m.insert(QStringLiteral("type"), row.value(QStringLiteral("msg_type")));
        m.insert(QStringLiteral("status"),
            QVariant::fromValue(
                MessageRecord::statusFromStored(row.value(QStringLiteral("status")))));
        out.append(std::move(m));
    }
    return out;
}
