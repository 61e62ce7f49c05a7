// Gateway of fail_message: outgoing frames the service has not confirmed yet.
#pragma once

#include "messaging/model/model_base.h"

class FailMessageModel : public ModelBase {
public:
    FailMessageModel()
        : ModelBase(QStringLiteral("fail_message"))
    {
    }

    // id, uuid, message (the stored JSON text decoded into a map), created_at. Throws DbError for
    // a message that is not a JSON object; only encoded maps are ever written.
    DbRows format(const DbRows &rows) const override;

    // Queues the frame of one uuid, or replaces its queued frame.
    QCoro::Task<std::optional<qint64>> store(
        QString uuid, QString frameJson, QString createdAt) const;
    QCoro::Task<std::optional<qint64>> deleteById(QVariant id) const;
    // Up to `limit` rows after the row `cursor`, then from the oldest when the queue ends first;
    // raw rows in id order.
    QCoro::Task<DbRows> resendWindow(qint64 cursor, qint64 limit) const;
};
