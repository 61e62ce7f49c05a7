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
};
